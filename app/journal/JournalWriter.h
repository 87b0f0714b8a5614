#pragma once

#include "app/journal/JournalLine.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>
#include <deque>
#include <exception>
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
    // How often the follower hears the time when no line comes.
    static constexpr int kFollowerTickMs = 60 * 1000;

    // A line as it goes into the file, and as a reader reads it back.
    struct Line {
        QByteArray bytes;
        JournalLine fields;
    };
    // The line that tells how many lines could not wait, dated when the last
    // of them came.
    using CountLine = std::function<Line(const QDateTime &when, qint64 count)>;
    // Called on the writer's thread: the error when the journal starts
    // failing, an empty text when it writes again.
    using StateHandler = std::function<void(const std::exception_ptr &error)>;
    using Clock = std::function<QDateTime()>;

    // `folder` ends in the path separator; each day's lines go to
    // "yyyy-MM-dd.csv" there, a new file starting with `header`. The
    // follower, when there is one, is called on the writer's thread. Lines
    // that still wait when the writer stops on a failing journal go to the
    // spill file beside the folder (SpillFileOf), and from there into the
    // journal before anything else once it works again.
    JournalWriter(QString folder, QByteArray header, CountLine countLine, StateHandler onState, Clock clock,
                  JournalFollower *follower);
    // Writes what waits, if it can, and stops the thread.
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    QString FileFor(QDate day) const;
    static QString SpillFileOf(const QString &folder);

    // Queues one line of the day, or counts it when the queue is full; never
    // waits on the disk. A held line waits in the queue, with every line
    // after it, until the next Flush or an unheld line: lines that another
    // record says are in the journal go out in one append with that record
    // right behind, not one by one while they are still being added.
    void Add(Line line, const QDateTime &when, bool held = false);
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
        Line line;
        qint64 lines = 1;  // a count line stands for the lines it counts
        QDate Day() const { return line.fields.day; }
    };

    void Run();
    bool WorkDue() const;
    QDeadlineTimer NextWake() const;
    void TellFollower(const std::vector<Entry> &entries, std::size_t written);
    bool HasRoom(int entries, qint64 bytes) const;
    void QueueCount();
    // The entries in their day files, oldest first; the number written before
    // a failure, which goes to `error`.
    std::size_t Write(const std::vector<Entry> &entries, std::exception_ptr &error);
    void WriteDay(const QString &path, const QByteArray &lines);
    void CutTornTail(const QString &path);
    void SpillWaiting();
    void TakeSpill();

    const QString folder_;
    const QByteArray header_;
    const CountLine countLine_;
    const StateHandler onState_;
    const Clock clock_;
    JournalFollower *const follower_;
    QDeadlineTimer followerTick_;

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
    bool held_ = false;

    // The writer's own: day files whose tail was checked since this run last
    // wrote them whole.
    QSet<QString> checked_;
    bool spillTaken_ = false;
    std::unique_ptr<QThread> thread_;
};

}  // namespace Catraca
