/*
 * Splits a journal day file into records and fields with a small CSV state machine. It also strips
 * the header record and the leading time field for tests that compare only the contents.
 */
#include "tests/support/JournalRecords.h"

#include <utility>

namespace Catraca::JournalRecords {

namespace {

QString Unneutralised(const QByteArray &field)
{
    const QString text = QString::fromUtf8(field);
    return text.startsWith(QLatin1Char('\'')) ? text.mid(1) : text;
}

}  // namespace

QList<QStringList> Read(const QByteArray &file)
{
    QList<QStringList> records;
    QStringList fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype at = 0; at < file.size(); ++at) {
        const char c = file[at];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote and a single quote ends the
            // quoting; commas and newlines there stay in the field.
            if (c == '"' && at + 1 < file.size() && file[at + 1] == '"')
                field += file[++at];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',' || c == '\n') {
            fields.append(Unneutralised(field));
            field.clear();
            // Only a newline ends a record, so text after the last newline is not returned, and a
            // CR before a newline stays in the last field.
            if (c == '\n')
                records.append(std::exchange(fields, {}));
        } else {
            field += c;
        }
    }
    return records;
}

QList<QStringList> WithoutTime(const QByteArray &file)
{
    QList<QStringList> records = Read(file).mid(1);
    for (QStringList &record : records)
        record.removeFirst();
    return records;
}

}  // namespace Catraca::JournalRecords
