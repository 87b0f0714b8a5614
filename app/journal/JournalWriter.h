#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <memory>

class QThread;

namespace Catraca {

// Appends journal lines to their day files on a thread of its own, so that
// whoever reports a line never waits on the disk. Lines wait in a queue of
// bounded size; a line that finds the queue full is counted instead, and the
// count goes into the journal as a line of its own, in the place the lost
// lines had, once the journal works again. While the journal fails, the lines
// wait and the writer tries again every kRetryMs.
class JournalWriter {
public:
    // At most this many lines, and this many bytes of them, wait at once:
    // more than a turn of the intake reports, far less memory than a backlog
    // would take.
    static constexpr int kMaxWaitingLines = 20000;
    static constexpr qint64 kMaxWaitingBytes = 4 * 1024 * 1024;
    // How long Flush waits for a writer that neither writes nor fails, as on
    // a disk that hangs.
    static constexpr int kFlushWaitMs = 2000;
    static constexpr int kRetryMs = 250;

    // The line that tells how many lines could not wait, dated when the last
    // of them came.
    using CountLine = std::function<QByteArray(const QDateTime &when, qint64 count)>;
    // Called on the writer's thread: the error when the journal starts
    // failing, an empty text when it writes again.
    using StateHandler = std::function<void(const QString &error)>;
    // Called on the writer's thread after lines reached their day files.
    using WrittenHandler = std::function<void()>;

    // `folder` ends in the path separator; each day's lines go to
    // "yyyy-MM-dd.csv" there, a new file starting with `header`.
    JournalWriter(QString folder, QByteArray header, CountLine countLine, StateHandler onState,
                  WrittenHandler onWritten);
    // Writes what waits, if it can, and stops the thread.
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    QString FileFor(QDate day) const;

    // Queues one line of the day, or counts it when the queue is full; never
    // waits on the disk.
    void Add(QDate day, QByteArray line, const QDateTime &when);
    // True once every line added so far is in its day file, or counted in a
    // count line that is. False when the journal fails (at once while the
    // next try is not due), or when the writer takes longer than
    // kFlushWaitMs.
    bool Flush();

    bool Failing() const;
    int WaitingLines() const;
    // Lines that found the queue full and are not yet in a count line.
    qint64 UncountedLines() const;

private:
    struct Entry {
        QDate day;
        QByteArray bytes;
        qint64 lines = 1;  // a count line stands for the lines it counts
    };

    void Run();
    bool WorkDue() const;
    bool HasRoom(int entries, qint64 bytes) const;
    void QueueCount();
    // The entries in their day files, oldest first; the number written before
    // a failure, whose message goes to `error`.
    std::size_t Write(const std::vector<Entry> &entries, QString &error);
    void WriteDay(const QString &path, const QByteArray &lines);
    void CutTornTail(const QString &path);

    const QString folder_;
    const QByteArray header_;
    const CountLine countLine_;
    const StateHandler onState_;
    const WrittenHandler onWritten_;

    mutable QMutex mutex_;
    QWaitCondition wake_;     // the writer: lines came, a flush is asked, or stop
    QWaitCondition written_;  // Flush: an attempt ended
    std::deque<Entry> waiting_;
    qint64 waitingBytes_ = 0;
    qint64 uncounted_ = 0;
    QDateTime lastUncounted_;
    quint64 reported_ = 0;   // lines added, counted ones included
    quint64 accounted_ = 0;  // lines written, or counted in a line written
    quint64 attempts_ = 0;
    bool failing_ = false;
    QDeadlineTimer retry_;  // while failing: when the next try is due
    bool stopping_ = false;

    // The writer's own: day files whose tail was checked since this run last
    // wrote them whole.
    QSet<QString> checked_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace Catraca
