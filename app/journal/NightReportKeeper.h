#pragma once

#include "app/journal/JournalLine.h"
#include "app/journal/NightReport.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace Catraca {

// Keeps the page of the current night beside the journal's day files. It is
// told of each line once the line is on disk, and asked about once a minute;
// it rewrites the page at most once a minute while lines come, and once more
// when the night ends. The night's end is noticed by the first line or the
// first check after 06:00. Nothing it does throws: a page that cannot be
// written is reported to the state handler and tried again a minute later.
class NightReportKeeper final : public JournalFollower {
public:
    static constexpr qint64 RewriteMs = 60 * 1000;
    // Told the failure when the page cannot be written, and none when it is
    // written again; not told again while it goes on failing.
    using StateHandler = std::function<void(const std::exception_ptr &error)>;

    // The handler is called on the thread that calls the keeper.
    explicit NightReportKeeper(const QString &journalFolder, StateHandler stateHandler = {});

    // A line the journal has on disk; `line.day` and `line.time` are when it
    // was written.
    void LineWritten(const JournalLine &line) override;
    // The minute's check.
    void Tick(const QDateTime &now) override;

    QString PageFor(const QDate &night) const;

private:
    void Reach(const QDate &night, const QDateTime &now);
    void Open(const QDate &night);
    bool ReadAlready(const JournalLine &line);
    void WriteIfDue(const QDateTime &now);
    void Write(const NightReport &report, const QDateTime &now);

    QString folder_;
    std::optional<NightReport> report_;
    bool changed_ = false;
    std::optional<qint64> writtenMs_;
    // The lines the night's day files held when they were read: told of
    // again by a journal that writes before it tells, they are not taken twice.
    bool catchingUp_ = false;
    qint64 readThroughMs_ = 0;
    int readAtLastMs_ = 0;
    StateHandler stateHandler_;
    bool failing_ = false;
};

}  // namespace Catraca
