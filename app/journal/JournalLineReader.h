#pragma once

#include "app/journal/JournalLine.h"
#include "cache/base/Platform.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace Catraca {

// Reads a journal day file line by line, in memory bounded whatever the file
// holds: a chunk of the file at a time, and at most FieldBytes of each field
// (the rest of a longer field is passed over). It goes by the file's header,
// so an older file with fewer columns reads too, and a column a line lacks is
// empty. A line that is not a journal line (a broken quote, fields too many,
// a time that is none) is counted and passed over; the lines after it read as
// usual. A last line without its line break is one a writer has not finished,
// and is left out.
class JournalLineReader {
public:
    static constexpr int FieldBytes = 1024;

    // A missing file reads as one without lines.
    explicit JournalLineReader(const QString &path);

    // The next line of the file; false at its end.
    bool Next(JournalLine &line);

    // Lines passed over as not journal lines so far.
    qint64 Unreadable() const { return unreadable_; }
    // Why the file could not be read, in the owner's words; empty when it
    // was read (or is missing).
    const QString &Problem() const { return problem_; }

private:
    enum class Ending { Line, FileEnd, Broken };
    // Kept in place and used again for each record: millions of lines pass.
    struct Field {
        char bytes[FieldBytes];
        int size = 0;
    };

    bool ReadHeader();
    Ending ReadRecord();
    bool TakeLine(JournalLine &line) const;
    QString FieldText(int column) const;
    bool NextByte(char &byte);
    void SeekTo(qint64 offset);
    void Fail(const QString &why);

    std::unique_ptr<Platform::FileReader> file_;
    QByteArray chunk_;
    qint64 chunkStart_ = 0;
    int chunkPos_ = 0;
    bool failed_ = false;

    std::vector<Field> fields_;
    int fieldCount_ = 0;
    // Where the record being read first went past a line break inside quotes:
    // the place to read on from when it turns out not to be a line.
    qint64 firstBreakInQuotes_ = -1;

    // The column of each field of JournalLine after the time, or -1.
    std::vector<int> columns_;
    int columnCount_ = 0;
    qint64 unreadable_ = 0;
    QString problem_;
};

}  // namespace Catraca
