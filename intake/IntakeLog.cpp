#include "intake/IntakeLog.h"

#include "cache/base/Platform.h"

#include <QFileInfo>
#include <QList>

#include <optional>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Catraca {

namespace {

// A line is its fields and its check, each after a blank. A text is its
// UTF-8, percent-encoded, so it holds no blank and no line break; a text that
// is not valid UTF-16 (a file name given as bytes that are no text) keeps its
// UTF-16 units in hex after a '!', which percent-encoding never leaves bare.
QByteArray TextField(const QString &text)
{
    if (text.isValidUtf16())
        return text.toUtf8().toPercentEncoding();
    return '!' + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex();
}

QString TextOf(const QByteArray &field)
{
    if (!field.startsWith('!'))
        return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
    const QByteArray units = QByteArray::fromHex(field.mid(1));
    return QString(reinterpret_cast<const QChar *>(units.constData()), units.size() / 2);
}

QByteArray CheckOf(const QByteArray &line)
{
    return QByteArray::number(quint64(XXH3_64bits(line.constData(), size_t(line.size()))), 16).rightJustified(16, '0');
}

// Reads the fields of one line in order; a field missing or not what it
// should be makes the whole line unreadable.
class Fields {
public:
    explicit Fields(QList<QByteArray> fields) : fields_(std::move(fields)) {}
    bool Ok() const { return ok_ && next_ == fields_.size(); }
    QByteArray Bytes()
    {
        ok_ = ok_ && next_ < fields_.size();
        return ok_ ? fields_.at(next_++) : QByteArray();
    }
    qint64 Number(qint64 minimum = 0)
    {
        bool parsed = false;
        const qint64 number = Bytes().toLongLong(&parsed);
        ok_ = ok_ && parsed && number >= minimum;
        return number;
    }
    // A count of items that take at least `width` more fields each.
    qint64 Count(qint64 width)
    {
        const qint64 count = Number();
        ok_ = ok_ && count <= (fields_.size() - next_) / width;
        return ok_ ? count : 0;
    }

private:
    QList<QByteArray> fields_;
    qsizetype next_ = 0;
    bool ok_ = true;
};

std::optional<SaveRecord> Parse(Fields fields)
{
    SaveRecord save;
    save.heldBefore = fields.Number(-1);
    save.end = fields.Number();
    save.before = fields.Bytes();
    save.after = fields.Bytes();
    save.journaled = fields.Number();
    for (qint64 files = fields.Count(4); files > 0; --files) {
        TakenFile file{TextOf(fields.Bytes()), fields.Bytes(), fields.Number(), {}};
        for (qint64 commands = fields.Count(2); commands > 0; --commands) {
            const QString barcode = TextOf(fields.Bytes());
            file.commands.push_back({barcode, TextOf(fields.Bytes())});
        }
        save.taken.push_back(std::move(file));
    }
    return fields.Ok() ? std::optional<SaveRecord>(std::move(save)) : std::nullopt;
}

}  // namespace

QByteArray IntakeLog::Encode(const SaveRecord &save)
{
    QByteArrayList fields{QByteArray::number(save.heldBefore), QByteArray::number(save.end), save.before, save.after,
                          QByteArray::number(save.journaled), QByteArray::number(qsizetype(save.taken.size()))};
    for (const TakenFile &file : save.taken) {
        fields << TextField(file.name) << file.identity << QByteArray::number(file.first)
               << QByteArray::number(qsizetype(file.commands.size()));
        for (const LoggedCommand &command : file.commands)
            fields << TextField(command.barcode) << TextField(command.event);
    }
    const QByteArray line = fields.join(' ');
    return line + ' ' + CheckOf(line) + '\n';
}

IntakeLog::Contents IntakeLog::Decode(const QByteArray &bytes)
{
    Contents contents;
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        const QByteArray line = bytes.sliced(start, end - start);
        const qsizetype checkAt = line.lastIndexOf(' ');
        std::optional<SaveRecord> record;
        if (checkAt > 0 && line.mid(checkAt + 1) == CheckOf(line.left(checkAt)))
            record = Parse(Fields(line.left(checkAt).split(' ')));
        if (record)
            contents.records.push_back(std::move(*record));
        else
            contents.damaged = true;
    }
    contents.wholeLength = start;
    return contents;
}

QByteArray IntakeLog::IdentityOf(const QByteArray &content, qint64 modifiedMs)
{
    return DigestOf(content) + '-' + QByteArray::number(modifiedMs);
}

QByteArray IntakeLog::DigestOf(const QByteArray &bytes)
{
    const XXH128_hash_t hash = XXH3_128bits(bytes.constData(), size_t(bytes.size()));
    return QByteArray::number(quint64(hash.high64), 16).rightJustified(16, '0')
        + QByteArray::number(quint64(hash.low64), 16).rightJustified(16, '0');
}

QByteArray IntakeLog::DigestOfFile(const QString &path)
{
    return Platform::FileExists(path) ? DigestOf(Platform::ReadWholeFile(path)) : QByteArrayLiteral("missing");
}

IntakeLog::Contents IntakeLog::Read()
{
    size_ = 0;
    if (!Platform::FileExists(path_))
        return {};
    const QByteArray bytes = Platform::ReadWholeFile(path_);
    Contents contents = Decode(bytes);
    if (contents.wholeLength < bytes.size())
        Platform::TruncateFile(path_, contents.wholeLength);
    size_ = contents.wholeLength;
    return contents;
}

// A failed append may have left part of its line: it goes before the next
// append, so that no record follows a line cut short. A log an append made
// is named durably in its folder before the append returns: the saves of
// data.cds that its records answer for leave that folder unsynced.
void IntakeLog::Append(const SaveRecord &record)
{
    const QByteArray line = Encode(record);
    const qint64 found = Platform::FileSize(path_);
    if (found > size_)
        Platform::TruncateFile(path_, size_);
    unnamed_ = unnamed_ || found < 0;
    Platform::AppendDurably(path_, line);
    if (unnamed_)
        Platform::SyncFolder(QFileInfo(path_).path());
    unnamed_ = false;
    size_ += line.size();
}

void IntakeLog::Clear()
{
    if (size_ == 0)
        return;
    Platform::TruncateFile(path_, 0);
    size_ = 0;
}

}  // namespace Catraca
