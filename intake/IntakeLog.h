#pragma once

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace Catraca {

// What the intake writes down before and after each save of data.cds, so
// that a stop anywhere, or a save that keeps failing, loses no command and
// applies none twice. The commands of the log are numbered in the order they
// were taken, from 0, across every command file.

struct LoggedCommand {
    QString barcode;
    QString event;

    bool operator==(const LoggedCommand &) const = default;
};

// A command file taken from the folder XML; its commands are numbered from
// `first` on.
struct TakenFile {
    QString name;
    QByteArray identity;  // see IntakeLog::IdentityOf
    qint64 first = 0;
    std::vector<LoggedCommand> commands;

    bool operator==(const TakenFile &) const = default;
};

// Written before a save: data.cds, now the content with digest `before`, is
// about to become the one with digest `after`, which holds every command
// before `end`. `before` holds exactly the commands before `heldBefore`, or
// an unknown part of them when heldBefore is -1. The command files taken for
// this save come with it.
struct SaveRecord {
    qint64 heldBefore = -1;
    qint64 end = 0;
    QByteArray before;
    QByteArray after;
    std::vector<TakenFile> taken;

    bool operator==(const SaveRecord &) const = default;
};

// Written once a save was made: data.cds, with digest `digest`, holds every
// command before `end`, and every later save holds them too; the journal
// holds a line for each command before `journaled`.
struct DoneRecord {
    qint64 end = 0;
    qint64 journaled = 0;
    QByteArray digest;

    bool operator==(const DoneRecord &) const = default;
};

using LogRecord = std::variant<SaveRecord, DoneRecord>;

// The intake log: one file beside data.cds, appended to and emptied, never
// rewritten. Each record is one line ending in a check of its own, so a
// line cut short by a stop, or a byte changed by hand, is known as such.
class IntakeLog {
public:
    // What a read found: the readable records in order, how many bytes of
    // the file end in a whole line (a tail past them was cut short by a
    // stop), and whether a whole line failed its check.
    struct Contents {
        std::vector<LogRecord> records;
        qsizetype wholeLength = 0;
        bool damaged = false;
    };

    explicit IntakeLog(QString path);

    static QByteArray Encode(const LogRecord &record);
    static Contents Decode(const QByteArray &bytes);
    // A command file's identity: its bytes and when they last changed, so
    // that a later file with the same commands is another file.
    static QByteArray IdentityOf(const QByteArray &content, qint64 modifiedMs);
    // The digest of data.cds as the log keeps it; a missing file has one of
    // its own.
    static QByteArray DigestOf(const QByteArray &cacheContent);
    static QByteArray DigestOfFile(const QString &cacheFile);

    const QString &Path() const { return path_; }
    // Reads the log and cuts off a tail a stop left cut short, so that the
    // next record starts on a line of its own.
    Contents Read();
    // Appends the records and flushes them to disk, in one write. On a
    // failure the file is cut back to where it was and the error raised.
    void Append(const std::vector<LogRecord> &records);
    // Forgets every record; the file stays, empty.
    void Clear();
    bool IsEmpty() const { return size_ == 0; }
    qint64 Size() const { return size_; }

private:
    QString path_;
    qint64 size_ = 0;
};

}  // namespace Catraca
