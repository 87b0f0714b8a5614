#include "app/journal/JournalLineReader.h"

#include "cache/base/Platform.h"

#include <algorithm>
#include <iterator>

namespace Catraca {

namespace {

constexpr qint64 ChunkBytes = 64 * 1024;
// A header has a handful of columns; a first line with more is not one.
constexpr int MostHeaderColumns = 32;

// The journal's columns in the order it writes them; JournalLine's fields
// after the time are these after the first.
const char *const Columns[] = {"time", "outcome", "barcode", "event", "file", "previous barcode", "previous event"};
constexpr int ColumnCount = int(std::size(Columns));

int Digits(const char *text, int count)
{
    int value = 0;
    for (int index = 0; index < count; ++index) {
        if (text[index] < '0' || text[index] > '9')
            return -1;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// "yyyy-MM-dd HH:mm:ss.zzz", read by hand: millions of lines pass here.
bool ParseTime(const char *text, int size, QDate &day, QTime &time)
{
    if (size != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':'
        || text[19] != '.')
        return false;
    const char *digits = text;
    day = QDate(Digits(digits, 4), Digits(digits + 5, 2), Digits(digits + 8, 2));
    time = QTime(Digits(digits + 11, 2), Digits(digits + 14, 2), Digits(digits + 17, 2), Digits(digits + 20, 3));
    return day.isValid() && time.isValid();
}

}  // namespace

JournalLineReader::JournalLineReader(const QString &path)
    : fields_(std::size_t(MostHeaderColumns) + 1)
{
    // Only a plain file is opened: a pipe or a device put in a day file's
    // place would hold the reader forever, and a link planted there would
    // show on the page what it leads to.
    const Platform::FileIdentity identity = Platform::IdentityOf(path);
    if (!identity.present) {
        failed_ = true;
        return;
    }
    if (identity.link || Platform::FileSize(path) < 0) {
        Fail(identity.link ? QStringLiteral("é um link para outro lugar") : QStringLiteral("não é um arquivo comum"));
        return;
    }
    Platform::Error error = 0;
    file_ = std::make_unique<Platform::FileReader>(path, error);
    if (error != 0)
        Fail(Platform::IsLinkRefused(error) ? QStringLiteral("é um link para outro lugar")
                                            : QStringLiteral("não pôde ser aberto (código %1)").arg(error));
    else if (!ReadHeader())
        failed_ = true;
}

void JournalLineReader::Fail(const QString &why)
{
    failed_ = true;
    problem_ = why;
}

bool JournalLineReader::NextByte(char &byte)
{
    if (chunkPos_ == chunk_.size()) {
        if (failed_)
            return false;
        chunkStart_ += chunk_.size();
        chunkPos_ = 0;
        if (const Platform::Error error = file_->ReadAt(chunkStart_, ChunkBytes, chunk_))
            Fail(QStringLiteral("não pôde ser lido até o fim (código %1)").arg(error));
        if (chunk_.isEmpty())
            return false;
    }
    byte = chunk_.constData()[chunkPos_++];
    return true;
}

void JournalLineReader::SeekTo(qint64 offset)
{
    if (offset >= chunkStart_ && offset <= chunkStart_ + chunk_.size()) {
        chunkPos_ = int(offset - chunkStart_);
        return;
    }
    // The next byte read starts a chunk at the offset.
    chunk_.clear();
    chunkPos_ = 0;
    chunkStart_ = offset;
}

// One record by RFC 4180, as the journal writes them. Anything the writer
// never writes (a quote inside a plain field, text after a closing quote,
// more fields than the header has) makes the record Broken, its physical line
// passed over.
JournalLineReader::Ending JournalLineReader::ReadRecord()
{
    enum class State { FieldStart, Plain, Quoted, AfterQuote } state = State::FieldStart;
    const int mostFields = columnCount_ > 0 ? std::max(columnCount_, ColumnCount) : MostHeaderColumns;
    fieldCount_ = 0;
    fields_[0].size = 0;
    firstBreakInQuotes_ = -1;
    const auto keep = [this](char byte) {
        Field &field = fields_[std::size_t(fieldCount_)];
        if (field.size < FieldBytes)
            field.bytes[field.size++] = byte;
    };
    // False when the record has more fields than it may.
    const auto endField = [this, mostFields] {
        if (++fieldCount_ > mostFields)
            return false;
        fields_[std::size_t(fieldCount_)].size = 0;
        return true;
    };
    const auto passLine = [this] {
        char byte = 0;
        while (NextByte(byte) && byte != '\n') {
        }
        return Ending::Broken;
    };
    char byte = 0;
    while (NextByte(byte)) {
        switch (state) {
        case State::FieldStart:
            if (byte == '"') {
                state = State::Quoted;
                continue;
            }
            state = State::Plain;
            [[fallthrough]];
        case State::Plain:
            if (byte == ',' || byte == '\n') {
                Field &field = fields_[std::size_t(fieldCount_)];
                if (byte == '\n' && field.size > 0 && field.bytes[field.size - 1] == '\r')
                    --field.size;
                if (!endField())
                    return byte == '\n' ? Ending::Broken : passLine();
                if (byte == '\n')
                    return Ending::Line;
                state = State::FieldStart;
            } else if (byte == '"') {
                return passLine();
            } else {
                keep(byte);
            }
            break;
        case State::Quoted:
            if (byte == '"') {
                state = State::AfterQuote;
                break;
            }
            if (byte == '\n' && firstBreakInQuotes_ < 0)
                firstBreakInQuotes_ = chunkStart_ + chunkPos_;
            keep(byte);
            break;
        case State::AfterQuote:
            if (byte == '"') {
                keep(byte);
                state = State::Quoted;
            } else if (byte == ',' || byte == '\n') {
                if (!endField())
                    return byte == '\n' ? Ending::Broken : passLine();
                if (byte == '\n')
                    return Ending::Line;
                state = State::FieldStart;
            } else if (byte != '\r') {
                return passLine();
            }
            break;
        }
    }
    return Ending::FileEnd;
}

// The header names the columns; "time" and "outcome" must be among them. A
// column it does not name is taken where the journal writes it, past the
// header's own: a day file begun by an older program and carried on by a
// newer one has the older header and lines with more fields.
bool JournalLineReader::ReadHeader()
{
    const Ending ending = ReadRecord();
    if (ending == Ending::FileEnd && firstBreakInQuotes_ < 0 && !failed_)
        return false;  // empty, or its header still being written
    std::vector<QByteArray> names;
    for (int column = 0; column < fieldCount_; ++column)
        names.emplace_back(fields_[std::size_t(column)].bytes, fields_[std::size_t(column)].size);
    const auto columnOf = [&names](const char *name) {
        const auto found = std::find(names.begin(), names.end(), QByteArray(name));
        return found == names.end() ? -1 : int(found - names.begin());
    };
    if (ending != Ending::Line || columnOf("time") != 0 || columnOf("outcome") < 0) {
        if (!failed_)
            Fail(QStringLiteral("não começa com o cabeçalho do diário"));
        return false;
    }
    columnCount_ = int(names.size());
    for (int column = 1; column < ColumnCount; ++column) {
        const int named = columnOf(Columns[column]);
        columns_.push_back(named >= 0 || column < columnCount_ ? named : column);
    }
    return true;
}

bool JournalLineReader::Next(JournalLine &line)
{
    while (!failed_) {
        const Ending ending = ReadRecord();
        if (ending == Ending::Line && TakeLine(line))
            return true;
        // A last line cut short is one still being written, not a fault.
        if (ending == Ending::FileEnd && firstBreakInQuotes_ < 0)
            return false;
        ++unreadable_;
        // A quote opened and never closed, or closed lines later in a record
        // that is none: only its first line is passed over.
        if (firstBreakInQuotes_ >= 0)
            SeekTo(firstBreakInQuotes_);
    }
    return false;
}

QString JournalLineReader::FieldText(int column) const
{
    if (column < 0 || column >= fieldCount_)
        return QString();
    const Field &field = fields_[std::size_t(column)];
    QString text = QString::fromUtf8(field.bytes, field.size);
    // The writer puts one quote before a field a spreadsheet would run as a
    // formula; it is not part of the field.
    if (text.startsWith(QLatin1Char('\'')))
        text.remove(0, 1);
    return text;
}

bool JournalLineReader::TakeLine(JournalLine &line) const
{
    // The outcome's column is the header's, so a line without it is none.
    if (fieldCount_ <= columns_[0] || !ParseTime(fields_[0].bytes, fields_[0].size, line.day, line.time))
        return false;
    QString *const texts[] = {&line.outcome, &line.barcode,         &line.event,
                              &line.file,    &line.previousBarcode, &line.previousEvent};
    for (std::size_t index = 0; index < columns_.size(); ++index)
        *texts[index] = FieldText(columns_[index]);
    return true;
}

}  // namespace Catraca
