#pragma once

#include "app/journal/JournalLine.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace Catraca {

// What the bar's owner reads of one night: the night runs from 06:00 of its
// day to 06:00 of the next, local time. Lines are taken one at a time and
// only what the page shows is kept (counts per hour, the first lines of each
// list and how many more there were), so a night of any size fits.
class NightReport {
public:
    // Characters of a field the page shows; a longer one is cut with "…".
    static constexpr int FieldLength = 200;
    // Rows of each list the page shows; the rest are counted.
    static constexpr int ListLength = 100;
    // Tabs told apart when looking for ones scanned more than once.
    static constexpr int TabsFollowed = 50000;

    explicit NightReport(QDate night);

    // The night as the journal in this folder has it: the day file of the
    // night's day from 06:00 on, and the next day's until 06:00. A missing
    // day file is a day without lines; one that cannot be read is named on
    // the page.
    static NightReport FromJournal(const QString &folder, QDate night);

    // The night a moment belongs to, named by the day it starts on.
    static QDate NightOf(const QDate &day, const QTime &time);
    // "noite-yyyy-MM-dd.html", the page's name beside the day files.
    static QString PageName(const QDate &night);

    QDate Night() const { return night_; }
    bool Holds(const JournalLine &line) const { return NightOf(line.day, line.time) == night_; }

    // Takes a line of this night; a line of another night, or with an
    // outcome the report does not know, changes nothing.
    void Add(const JournalLine &line);

    // Lines of this night taken so far.
    qint64 Lines() const { return lines_; }
    // When the last line taken was written, and how many lines taken share
    // that moment (0 before any).
    qint64 LastLineMs() const { return lastLineMs_; }
    int LinesAtLastMs() const { return linesAtLastMs_; }

    // The page, whole and self-contained, as written at `writtenAt`.
    QByteArray Render(const QDateTime &writtenAt) const;

private:
    enum Series { Exits, Blocks, Unregistered, SeriesCount };
    enum class Kind {
        Released,
        Blocked,
        NotRegistered,
        OtherEvent,
        CommandApplied,
        FileRefused,
        ReleaseWithheld,
        HandChange,
        DataSetAside,
        LinesNotJournaled,
        Unknown,
    };

    struct Scan {
        QTime time;
        QString outcome;
    };
    struct TabScans {
        QString barcode;
        qint64 count = 0;
        std::vector<Scan> first;
    };
    // The first rows of a list, their fields cut, and how many it had.
    struct List {
        std::vector<JournalLine> rows;
        qint64 total = 0;
        void Add(const JournalLine &line);
    };

    static Kind KindOf(const QString &outcome);
    static QString Cut(const QString &text);
    static int HourIndex(const QTime &time);
    void AddScan(const JournalLine &line);
    qint64 Count(Kind kind) const { return counts_[std::size_t(kind)]; }
    static JournalLine Shown(const JournalLine &line);

    QString RenderSummary() const;
    QString RenderHours() const;
    QString RenderTotals() const;
    QString RenderRepeatedScans() const;
    QString RenderRefusedFiles() const;
    QString RenderHandChanges() const;
    QString RenderWithheld() const;
    QString RenderNotices() const;

    QDate night_;
    qint64 lines_ = 0;
    qint64 lastLineMs_ = 0;
    int linesAtLastMs_ = 0;
    // Per hour of the night, 06h first.
    std::array<std::array<qint64, 24>, SeriesCount> perHour_{};
    std::array<qint64, std::size_t(Kind::Unknown)> counts_{};
    std::optional<JournalLine> firstExit_;
    std::optional<JournalLine> lastExit_;
    QHash<QString, TabScans> tabs_;
    qint64 tabsNotFollowed_ = 0;
    List refusedFiles_;
    List handChanges_;
    List withheld_;
    List setAside_;
    qint64 linesNotJournaled_ = 0;
    qint64 unreadableLines_ = 0;
    QStringList unreadableFiles_;
};

}  // namespace Catraca
