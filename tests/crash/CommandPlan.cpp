/*
 * Builds the command files a reliability run writes, turns them into the engine's XML packet,
 * drops them into the command folder and scores the resulting table against them. Burst,
 * LargeFiles and Sequence number commands consecutively, and each barcode carries its number, so
 * every planned command maps to one "barcode|event" row. Drop and DropAll serialize through Packet
 * and then write either through a hidden partial name and a rename, or in place in slow pieces.
 * Compare takes the rows read back from data.cds and counts each planned row as applied, lost or
 * duplicated, and any leftover rows as unknown.
 */
#include "CommandPlan.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QThread>

#include <cstdio>

namespace Catraca {

QString Comparison::Describe() const
{
    return QStringLiteral("expected %1, applied once %2, lost %3, applied twice %4, unknown rows %5")
        .arg(expected)
        .arg(applied)
        .arg(lost)
        .arg(duplicated)
        .arg(unknown);
}

namespace CommandPlan {

namespace {

// Nine digits and a dash fill the column's 10 bytes; the rest is cut off.
QString Barcode(int number)
{
    // Number 42 gives "000000042-LONG", which StoredBarcode cuts to "000000042-".
    return QStringLiteral("%1-LONG").arg(number, 9, 10, QLatin1Char('0'));
}

QString StoredBarcode(const QString &barcode)
{
    // Mirrors the cut the cache column makes, so Compare can build the exact row the table will
    // hold.
    return barcode.left(10);
}

QString EventFor(int number)
{
    // Every third number is a "C" command and the rest are "L": 3 and 6 give C, while 4 and 5 give
    // L.
    return number % 3 == 0 ? QStringLiteral("C") : QStringLiteral("L");
}

QString FileName(int number)
{
    // Padded like the barcode, so 12 gives "cmd-000000012.xml" and names sort by number.
    return QStringLiteral("cmd-%1.xml").arg(number, 9, 10, QLatin1Char('0'));
}

void WriteAll(QFile &file, const QByteArray &bytes)
{
    // A short write ends the whole process with status 1, so callers never go on with a partly
    // written file.
    if (file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

void DropWellBehaved(const QString &commandFolder, const QString &name, const QByteArray &bytes)
{
    // The dot prefix and .part suffix keep the name from ending in .xml while the bytes go in.
    const QString partial = commandFolder + QStringLiteral("/.") + name + QStringLiteral(".part");
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(partial));
        std::exit(1);
    }
    WriteAll(file, bytes);
    file.close();
    // The rename makes the complete file appear under its .xml name in one step; QFile::rename
    // does not overwrite, so an existing file of that name ends the process.
    if (!QFile::rename(partial, commandFolder + QLatin1Char('/') + name)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(partial));
        std::exit(1);
    }
}

// Opened once under its final name and filled in two to five pieces with
// pauses between them, as a writer that knows nothing of the reader would.
void DropCarelessly(const QString &commandFolder, const QString &name, const QByteArray &bytes,
                    QRandomGenerator &random)
{
    QFile file(commandFolder + QLatin1Char('/') + name);
    // Unbuffered, so each piece reaches the file when it is written and a reader can see the file
    // half filled.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    const int pieces = 2 + int(random.bounded(4));
    qsizetype written = 0;
    for (int piece = 1; piece <= pieces; ++piece) {
        // Boundaries are proportional: 1000 bytes in 3 pieces end at 333, 666 and 1000. The last
        // piece takes bytes.size() so that rounding never drops a tail.
        const qsizetype end = piece == pieces ? bytes.size() : bytes.size() * piece / pieces;
        WriteAll(file, bytes.mid(written, end - written));
        written = end;
        // Pauses of 200 to 3199 microseconds come between pieces, with none after the last.
        if (piece < pieces)
            QThread::usleep(200 + random.bounded(3000));
    }
    file.close();
}

QString RowEscaped(const QString &text)
{
    QString escaped = text;
    // The ampersand is escaped first so the entities added after it are not escaped again.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return escaped;
}

}  // namespace

QList<CommandFile> Burst(QRandomGenerator &random, int first)
{
    QList<CommandFile> files;
    // Makes 10 to 30 files of 1 to 3 commands each. Because number carries across files, with
    // first 0 a first file of two commands is cmd-000000001.xml holding commands 1 and 2, and the
    // next file starts at 3.
    const int fileCount = 10 + int(random.bounded(21));
    int number = first;
    for (int index = 0; index < fileCount; ++index) {
        CommandFile file;
        file.name = FileName(number + 1);
        const int commands = 1 + int(random.bounded(3));
        for (int command = 0; command < commands; ++command) {
            ++number;
            file.commands.append({Barcode(number), EventFor(number)});
        }
        files.append(file);
    }
    return files;
}

QList<CommandFile> LargeFiles(QRandomGenerator &random, int first)
{
    QList<CommandFile> files;
    // Two or three files, numbered the same way as Burst, so each file is named after its first
    // command.
    const int fileCount = 2 + int(random.bounded(2));
    int number = first;
    for (int index = 0; index < fileCount; ++index) {
        CommandFile file;
        file.name = FileName(number + 1);
        const int commands = 1500 + int(random.bounded(2501));
        for (int command = 0; command < commands; ++command) {
            ++number;
            file.commands.append({Barcode(number), EventFor(number)});
        }
        files.append(file);
    }
    return files;
}

QList<CommandFile> Sequence(int count, int first)
{
    QList<CommandFile> files;
    // File and command share one number, running from first to first + count - 1.
    for (int number = first; number < first + count; ++number)
        files.append({FileName(number), {{Barcode(number), EventFor(number)}}});
    return files;
}

int CountCommands(const QList<CommandFile> &files)
{
    int count = 0;
    for (const CommandFile &file : files)
        count += int(file.commands.size());
    return count;
}

// The engine's XML form, as the tab-management system writes it.
QByteArray Packet(const QList<Command> &commands)
{
    // The header declares ID_COMANDA and EVENTO as string fields; each command becomes one ROW
    // with both attributes escaped, and the rows are encoded as UTF-8.
    QByteArray text = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                      "<FIELD attrname=\"ID_COMANDA\" fieldtype=\"string\" WIDTH=\"20\"/>"
                      "<FIELD attrname=\"EVENTO\" fieldtype=\"string\" WIDTH=\"1\"/>"
                      "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    for (const Command &command : commands)
        text += QStringLiteral("<ROW ID_COMANDA=\"%1\" EVENTO=\"%2\"/>")
                    .arg(RowEscaped(command.barcode), RowEscaped(command.event))
                    .toUtf8();
    text += "</ROWDATA></DATAPACKET>";
    return text;
}

void Drop(const QString &commandFolder, const CommandFile &file, WriteStyle style, QRandomGenerator &random)
{
    const QByteArray bytes = Packet(file.commands);
    // random is consumed only by the careless style.
    if (style == WriteStyle::WellBehaved)
        DropWellBehaved(commandFolder, file.name, bytes);
    else
        DropCarelessly(commandFolder, file.name, bytes, random);
}

void DropAll(const QString &commandFolder, const QList<CommandFile> &files, WriteStyle style)
{
    // A fixed seed makes careless drops through DropAll split and pause the same way on every run.
    QRandomGenerator random(1);
    for (const CommandFile &file : files)
        Drop(commandFolder, file, style, random);
}

Comparison Compare(const QList<CommandFile> &files, const QStringList &rows)
{
    QHash<QString, int> seen;
    for (const QString &row : rows)
        ++seen[row];
    Comparison comparison;
    for (const CommandFile &file : files) {
        for (const Command &command : file.commands) {
            ++comparison.expected;
            const QString row = StoredBarcode(command.barcode) + QLatin1Char('|') + command.event;
            // take removes the row, so whatever remains in seen afterwards answers no planned
            // command; a missing row gives 0.
            const int count = seen.take(row);
            if (count == 0) {
                ++comparison.lost;
                comparison.lostRows.append(row);
            }
            else
                ++comparison.applied;
            // For example, "000000004-|L" read three times counts as applied once and duplicated
            // twice.
            if (count > 1)
                comparison.duplicated += count - 1;
        }
    }
    // The remaining counts are rows no planned command claimed, such as a row whose event differs
    // from the plan.
    for (const int count : std::as_const(seen))
        comparison.unknown += count;
    return comparison;
}

}  // namespace CommandPlan

}  // namespace Catraca
