#include "app/journal/NightReportKeeper.h"

#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"

namespace Catraca {

NightReportKeeper::NightReportKeeper(const QString &journalFolder, StateHandler stateHandler)
    : folder_(journalFolder), stateHandler_(std::move(stateHandler))
{
    if (!folder_.endsWith(Platform::PathSeparator()))
        folder_ += Platform::PathSeparator();
}

QString NightReportKeeper::PageFor(const QDate &night) const
{
    return folder_ + NightReport::PageName(night);
}

void NightReportKeeper::LineWritten(const JournalLine &line)
{
    const QDateTime now(line.day, line.time);
    Reach(NightReport::NightOf(line.day, line.time), now);
    // A line of a night already left behind (the clock was set back) has no
    // page kept for it any more.
    if (report_->Holds(line) && !ReadAlready(line)) {
        report_->Add(line);
        changed_ = true;
    }
    WriteIfDue(now);
}

void NightReportKeeper::Tick(const QDateTime &now)
{
    Reach(NightReport::NightOf(now.date(), now.time()), now);
    WriteIfDue(now);
}

// The first call of a run reads the night so far from the journal, and
// writes again the page of the night before, which a stop may have left
// without its last minute.
void NightReportKeeper::Reach(const QDate &night, const QDateTime &now)
{
    if (!report_) {
        const NightReport before = NightReport::FromJournal(folder_, night.addDays(-1));
        if (before.Lines() > 0)
            Write(before, now);
        Open(night);
        return;
    }
    if (night <= report_->Night())
        return;
    // Written once more even when nothing changed, to say the night is over.
    if (report_->Lines() > 0)
        Write(*report_, now);
    Open(night);
}

void NightReportKeeper::Open(const QDate &night)
{
    report_ = NightReport::FromJournal(folder_, night);
    changed_ = report_->Lines() > 0;
    writtenMs_.reset();
    catchingUp_ = changed_;
    readThroughMs_ = report_->LastLineMs();
    readAtLastMs_ = report_->LinesAtLastMs();
}

bool NightReportKeeper::ReadAlready(const JournalLine &line)
{
    if (!catchingUp_)
        return false;
    const qint64 ms = WallClockMs(line.day, line.time);
    if (ms < readThroughMs_)
        return true;
    if (ms == readThroughMs_ && readAtLastMs_ > 0) {
        --readAtLastMs_;
        return true;
    }
    catchingUp_ = false;
    return false;
}

void NightReportKeeper::WriteIfDue(const QDateTime &now)
{
    const qint64 nowMs = WallClockMs(now.date(), now.time());
    // A clock set back makes the page due at once rather than never.
    if (!changed_ || (writtenMs_ && nowMs >= *writtenMs_ && nowMs - *writtenMs_ < RewriteMs))
        return;
    writtenMs_ = nowMs;
    changed_ = false;
    Write(*report_, now);
}

void NightReportKeeper::Write(const NightReport &report, const QDateTime &now)
{
    try {
        Platform::WriteFileDurably(PageFor(report.Night()), report.Render(now));
    } catch (const Exception &) {
        // What could not be written is written again at the next due time.
        if (report_ && &report == &*report_)
            changed_ = true;
        if (!failing_) {
            failing_ = true;
            if (stateHandler_)
                stateHandler_(std::current_exception());
        }
        return;
    }
    if (failing_) {
        failing_ = false;
        if (stateHandler_)
            stateHandler_(nullptr);
    }
}

}  // namespace Catraca
