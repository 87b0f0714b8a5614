#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace Catraca {

struct LoggedCommand {
    QString barcode;
    QString event;

    bool operator==(const LoggedCommand &) const = default;
};

// A command file taken from the folder XML; its commands are numbered from
// `first` on, in the order the intake took them, across every file.
struct TakenFile {
    QString name;
    QByteArray identity;  // see IntakeLog::IdentityOf
    qint64 first = 0;
    std::vector<LoggedCommand> commands;

    bool operator==(const TakenFile &) const = default;
};

// Written before each save of data.cds: data.cds, now the content with digest
// `before`, is about to become the one with digest `after`, which holds every
// command before `end`. `before` holds exactly the commands before
// `heldBefore` (-1: an unknown part of them), and so does every save from it
// on. The journal holds the lines of the commands before `journaled`. The
// command files taken for this save come with it.
struct SaveRecord {
    qint64 heldBefore = -1;
    qint64 end = 0;
    QByteArray before;
    QByteArray after;
    qint64 journaled = 0;
    std::vector<TakenFile> taken;

    bool operator==(const SaveRecord &) const = default;
};

// The intake log: one file beside data.cds, appended to and emptied, never
// rewritten. Each record is one line ending in a check of its own, so that a
// line cut short by a stop, or a byte changed by hand, is known as such.
class IntakeLog {
public:
    // The readable records in order; how many bytes of the file end in a
    // whole line (a tail past them was cut short by a stop); whether a whole
    // line failed its check.
    struct Contents {
        std::vector<SaveRecord> records;
        qsizetype wholeLength = 0;
        bool damaged = false;
    };

    explicit IntakeLog(QString path) : path_(std::move(path)) {}

    static QByteArray Encode(const SaveRecord &record);
    static Contents Decode(const QByteArray &bytes);
    // A command file's identity: its bytes and when they last changed, so
    // that a later file with the same commands is another file.
    static QByteArray IdentityOf(const QByteArray &content, qint64 modifiedMs);
    static QByteArray DigestOf(const QByteArray &bytes);
    // A missing file has a digest of its own.
    static QByteArray DigestOfFile(const QString &path);

    // Reads the log and cuts off a tail a stop left cut short, so that the
    // next record starts on a line of its own.
    Contents Read();
    // Appends the record and flushes it to disk.
    void Append(const SaveRecord &record);
    // Forgets every record; the file stays, empty.
    void Clear();
    qint64 Size() const { return size_; }

private:
    QString path_;
    qint64 size_ = 0;
    bool unnamed_ = false;  // made by an append, its folder not synced since
};

}  // namespace Catraca
