#include "app/journal/JournalWriter.h"

#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace Catraca {

namespace {

// How much of a day file's end the torn-tail check reads. A torn line is the
// one line a stopped run was writing, far shorter as a rule; one longer than
// this is ended with a line break rather than searched for further back.
constexpr qint64 kTailBytes = 1024 * 1024;
// The spill file holds at most the waiting lines of one stop, a bounded
// number; anything larger was not written by this program.
constexpr qint64 kMaxSpillBytes = 2 * JournalWriter::kMaxWaitingBytes;

}  // namespace

JournalWriter::JournalWriter(QString folder, QByteArray header, CountLine countLine, StateHandler onState,
                             Clock clock, JournalFollower *follower)
    : folder_(std::move(folder)), header_(std::move(header)), countLine_(std::move(countLine)),
      onState_(std::move(onState)), clock_(std::move(clock)), follower_(follower), followerTick_(kFollowerTickMs)
{
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->start();
}

JournalWriter::~JournalWriter()
{
    {
        const QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    wake_.wakeAll();
    thread_->wait();
}

QString JournalWriter::SpillFileOf(const QString &folder)
{
    QString file = folder;
    while (file.endsWith(Platform::PathSeparator()))
        file.chop(1);
    return file + QStringLiteral("-pendente.csv");
}

QString JournalWriter::FileFor(QDate day) const
{
    return folder_ + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
}

// A count waiting goes in first, so that it stands where the lines it
// counts would have stood.
void JournalWriter::Add(Line line, const QDateTime &when, bool held)
{
    {
        const QMutexLocker lock(&mutex_);
        // Half the queue held at most, so that holding never counts a line.
        held_ = held && qint64(waiting_.size()) < kMaxWaitingLines / 2;
        ++reported_;
        if (!HasRoom(uncounted_ > 0 ? 2 : 1, line.bytes.size())) {
            ++uncounted_;
            lastUncounted_ = when;
            return;
        }
        QueueCount();
        waitingBytes_ += line.bytes.size();
        waiting_.push_back({std::move(line)});
        if (held_)
            return;
    }
    wake_.wakeOne();
}

bool JournalWriter::HasRoom(int entries, qint64 bytes) const
{
    return qint64(waiting_.size()) + entries <= kMaxWaitingLines && waitingBytes_ + bytes <= kMaxWaitingBytes;
}

// The count line is short: the room for it is taken as one line's.
void JournalWriter::QueueCount()
{
    if (uncounted_ == 0 || !HasRoom(1, 0))
        return;
    Line line = countLine_(lastUncounted_, uncounted_);
    waitingBytes_ += line.bytes.size();
    waiting_.push_back({std::move(line), uncounted_});
    uncounted_ = 0;
}

bool JournalWriter::Flush()
{
    QMutexLocker lock(&mutex_);
    held_ = false;
    const quint64 target = reported_;
    if (accounted_ >= target)
        return true;
    if (failing_ && !retry_.hasExpired())
        return false;
    wake_.wakeOne();
    const quint64 attemptsBefore = attempts_;
    QDeadlineTimer deadline(kFlushWaitMs);
    while (accounted_ < target) {
        if (attempts_ > attemptsBefore && failing_)
            return false;
        if (!written_.wait(&mutex_, deadline))
            return accounted_ >= target;
    }
    return true;
}

bool JournalWriter::Failing() const
{
    const QMutexLocker lock(&mutex_);
    return failing_;
}

int JournalWriter::WaitingLines() const
{
    const QMutexLocker lock(&mutex_);
    return int(waiting_.size());
}

qint64 JournalWriter::UncountedLines() const
{
    const QMutexLocker lock(&mutex_);
    return uncounted_;
}

// While the journal fails, the next try waits for its time.
bool JournalWriter::WorkDue() const
{
    return (!waiting_.empty() || uncounted_ > 0) && (!failing_ || retry_.hasExpired()) && !held_;
}

// The sooner of the next try of a failing journal and the follower's minute.
QDeadlineTimer JournalWriter::NextWake() const
{
    QDeadlineTimer wake(QDeadlineTimer::Forever);
    if (failing_)
        wake = retry_;
    if (follower_ && followerTick_ < wake)
        wake = followerTick_;
    return wake;
}

void JournalWriter::TellFollower(const std::vector<Entry> &entries, std::size_t written)
{
    if (!follower_)
        return;
    for (std::size_t index = 0; index < written; ++index)
        follower_->LineWritten(entries[index].line.fields);
}

// The writer takes every waiting line at once and leaves them in the queue
// until they are written, so that the bound counts them too. Only this
// thread takes lines off the queue's front. Stopping, it makes one more try
// at what waits.
void JournalWriter::Run()
{
    QMutexLocker lock(&mutex_);
    for (;;) {
        while (!stopping_ && !WorkDue()) {
            if (follower_ && followerTick_.hasExpired()) {
                followerTick_.setRemainingTime(kFollowerTickMs);
                lock.unlock();
                follower_->Tick(clock_());
                lock.relock();
                continue;
            }
            wake_.wait(&mutex_, NextWake());
        }
        QueueCount();
        if (waiting_.empty())
            return;  // stopping, with nothing to write
        const std::vector<Entry> batch(waiting_.begin(), waiting_.end());
        lock.unlock();

        std::exception_ptr error;
        const std::size_t written = Write(batch, error);
        // Before the lines count as written: whoever flushed the journal
        // finds its follower caught up.
        TellFollower(batch, written);

        lock.relock();
        for (std::size_t index = 0; index < written; ++index) {
            accounted_ += quint64(waiting_.front().lines);
            waitingBytes_ -= waiting_.front().line.bytes.size();
            waiting_.pop_front();
        }
        ++attempts_;
        const bool stateChanged = failing_ != (error != nullptr);
        failing_ = error != nullptr;
        retry_.setRemainingTime(kRetryMs);
        written_.wakeAll();
        if (stopping_ && failing_) {
            SpillWaiting();
            return;
        }
        lock.unlock();
        if (stateChanged && onState_)
            onState_(error);
        lock.relock();
    }
}

// One append per day file; what fails stays waiting for the next attempt,
// in its order.
std::size_t JournalWriter::Write(const std::vector<Entry> &entries, std::exception_ptr &error)
{
    std::size_t written = 0;
    try {
        TakeSpill();
        while (written < entries.size()) {
            const QDate day = entries[written].Day();
            QByteArray lines;
            std::size_t end = written;
            for (; end < entries.size() && entries[end].Day() == day; ++end)
                lines += entries[end].line.bytes;
            WriteDay(FileFor(day), lines);
            written = end;
        }
    } catch (const std::exception &) {
        error = std::current_exception();
    }
    return written;
}

void JournalWriter::WriteDay(const QString &path, const QByteArray &lines)
{
    Platform::MakeFolder(folder_);
    if (!checked_.contains(path) && Platform::FileSize(path) > 0)
        CutTornTail(path);
    checked_.insert(path);
    const qint64 sizeBefore = std::max<qint64>(Platform::FileSize(path), 0);
    try {
        Platform::AppendDurably(path, sizeBefore == 0 ? header_ + lines : lines);
    } catch (const Exception &) {
        // The lines stay waiting and go out again, so whatever part of them
        // reached the file is cut off now, or they would be counted twice.
        // Where even that fails, its error is the one reported, and the tail
        // is checked again before the next append.
        checked_.remove(path);
        if (Platform::FileSize(path) > sizeBefore)
            Platform::TruncateFile(path, sizeBefore);
        throw;
    }
}

// Called stopping, with the lock held. Where even the spill file cannot be
// written, the lines are lost, and the last words of the program say how
// many.
void JournalWriter::SpillWaiting()
{
    QByteArray lines;
    qint64 count = 0;
    for (const Entry &entry : waiting_) {
        lines += entry.line.bytes;
        count += entry.lines;
    }
    if (uncounted_ > 0) {
        lines += countLine_(lastUncounted_, uncounted_).bytes;
        count += uncounted_;
    }
    if (const Platform::Error error = Platform::TryAppendDurably(SpillFileOf(folder_), lines))
        qWarning("Journal: %lld lines lost: %s", count, qPrintable(Platform::SystemErrorText(error)));
}

// The lines a stop spilled go into their day files, whole lines only (a
// kill may have cut the last), and the spill file goes once they are there.
void JournalWriter::TakeSpill()
{
    if (spillTaken_)
        return;
    const QString spill = SpillFileOf(folder_);
    if (Platform::FileExists(spill)) {
        const QByteArray content = Platform::ReadWholeFile(spill, kMaxSpillBytes);
        QByteArray run;  // whole lines of one day, in their order
        QDate runDay;
        qsizetype start = 0;
        for (qsizetype end = content.indexOf('\n'); end >= 0; start = end + 1, end = content.indexOf('\n', start)) {
            const QByteArray line = content.mid(start, end + 1 - start);
            const QDate day = QDate::fromString(QString::fromLatin1(line.left(10)), Qt::ISODate);
            if (day != runDay && !run.isEmpty()) {
                WriteDay(FileFor(runDay), run);
                run.clear();
            }
            runDay = day;
            if (day.isValid())
                run += line;
        }
        if (!run.isEmpty())
            WriteDay(FileFor(runDay), run);
        if (const Platform::Error error = Platform::RemoveFile(spill))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(spill, Platform::SystemErrorText(error)),
                                error);
    }
    spillTaken_ = true;
}

// A tail without its line break is what a kill or a failed write left: it is
// cut off before anything is appended, so it never joins the next line. Only
// the tail is read, however large the file.
void JournalWriter::CutTornTail(const QString &path)
{
    const qint64 size = Platform::FileSize(path);
    const QByteArray tail = Platform::ReadFileTail(path, kTailBytes);
    if (tail.endsWith('\n'))
        return;
    const qint64 tailStart = size - tail.size();
    const qsizetype lastBreak = tail.lastIndexOf('\n');
    if (lastBreak >= 0 || tailStart == 0)
        Platform::TruncateFile(path, tailStart + lastBreak + 1);
    else
        Platform::AppendDurably(path, QByteArrayLiteral("\n"));
}

}  // namespace Catraca
