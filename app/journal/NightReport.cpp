/*
 * Builds one night's summary from journal lines taken one at a time, keeping only counters, capped
 * lists and per-tab scan groups. FromJournal reads the night's own day file and the next day's
 * into Add. Add drops lines outside the night through Holds, classifies the outcome with KindOf,
 * and sends each kind to the per-hour counts, the first and last exit, AddScan, or one of the
 * capped lists. Text fields kept for display pass through Shown, which cuts each one with Cut.
 */
#include "app/journal/NightReport.h"

#include "app/journal/JournalLineReader.h"
#include "cache/base/Platform.h"

namespace Catraca {

namespace {

// Scans of one tab the page lists; the rest are counted.
constexpr std::size_t ScansListed = 5;

// NightOf, HourIndex and the page's hour labels all count from this hour.
const QTime NightStarts(6, 0);

}  // namespace

NightReport::NightReport(QDate night) : night_(night) {}

QDate NightReport::NightOf(const QDate &day, const QTime &time)
{
    // A moment before 06:00 belongs to the night named by the previous day, so 05:59 joins the
    // night that started at 06:00 the day before, while 06:00 opens the night of its own day.
    return time < NightStarts ? day.addDays(-1) : day;
}

QString NightReport::PageName(const QDate &night)
{
    return QStringLiteral("noite-") + night.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".html");
}

NightReport NightReport::FromJournal(const QString &folder, QDate night)
{
    NightReport report(night);
    const QChar separator = Platform::PathSeparator();
    // Adds the separator only when the folder lacks it, so a folder given with or without it
    // yields the same paths.
    const QString prefix = folder.endsWith(separator) ? folder : folder + separator;
    // Both files hold lines of other nights: the night's own day file before 06:00 and the next
    // file from 06:00 on. Add drops those through Holds.
    for (const QDate &day : {night, night.addDays(1)}) {
        const QString name = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
        JournalLineReader reader(prefix + name);
        JournalLine line;
        while (reader.Next(line))
            report.Add(line);
        // The unreadable counts add up over both files. A file that reported a problem is named
        // together with its problem text, for the notices section.
        report.unreadableLines_ += reader.Unreadable();
        if (!reader.Problem().isEmpty())
            report.unreadableFiles_.append(name + QStringLiteral(" ") + reader.Problem());
    }
    return report;
}

// Millions of lines pass here: the outcomes seen most come first, and one of
// another length costs no comparison of its text.
NightReport::Kind NightReport::KindOf(const QString &outcome)
{
    using namespace JournalOutcome;
    static const std::pair<QString, Kind> kinds[] = {
        {Released, Kind::Released},
        {Blocked, Kind::Blocked},
        {NotRegistered, Kind::NotRegistered},
        {OtherEvent, Kind::OtherEvent},
        {CommandApplied, Kind::CommandApplied},
        {FileRefused, Kind::FileRefused},
        {ReleaseWithheld, Kind::ReleaseWithheld},
        {HandInsert, Kind::HandChange},
        {HandEdit, Kind::HandChange},
        {HandDelete, Kind::HandChange},
        {Salvar, Kind::HandChange},
        {Excluir, Kind::HandChange},
        {DataSetAside, Kind::DataSetAside},
        {LinesNotJournaled, Kind::LinesNotJournaled},
    };
    // A linear scan where the first match wins, so the table's order only affects speed. An
    // outcome matching no entry is Unknown.
    for (const auto &[text, kind] : kinds)
        if (outcome == text)
            return kind;
    return Kind::Unknown;
}

QString NightReport::Cut(const QString &text)
{
    // Lengths are in UTF-16 units. A text of exactly FieldLength units is kept whole, with no
    // ellipsis.
    if (text.size() <= FieldLength)
        return text;
    QString kept = text.left(FieldLength);
    // Drops a high surrogate left alone at the cut so a surrogate pair is never split. With 201
    // units where unit 200 is a high surrogate, 199 units and the ellipsis remain.
    if (kept.back().isHighSurrogate())
        kept.chop(1);
    return kept + QStringLiteral("…");
}

int NightReport::HourIndex(const QTime &time)
{
    // Shifts so that 06h is index 0: 23h gives 17 and 05h gives (5 + 24 − 6) % 24 = 23.
    return (time.hour() + 24 - NightStarts.hour()) % 24;
}

void NightReport::List::Add(const JournalLine &line)
{
    ++total;
    // Only the first ListLength rows in read order are kept, while total counts every line.
    if (rows.size() < std::size_t(ListLength))
        rows.push_back(Shown(line));
}

JournalLine NightReport::Shown(const JournalLine &line)
{
    return {line.day,      line.time,           line.outcome,
            Cut(line.barcode), Cut(line.event), Cut(line.file),
            Cut(line.previousBarcode), Cut(line.previousEvent)};
}

void NightReport::Add(const JournalLine &line)
{
    if (!Holds(line))
        return;
    ++lines_;
    const qint64 ms = WallClockMs(line.day, line.time);
    // Counts the lines that share the last line's millisecond, restarting at 1 on a new moment.
    // NightReportKeeper uses this pair to skip lines it has already read.
    linesAtLastMs_ = ms == lastLineMs_ ? linesAtLastMs_ + 1 : 1;
    lastLineMs_ = ms;

    const Kind kind = KindOf(line.outcome);
    // An unknown outcome still counts in lines_ and the last moment, but in no kind.
    if (kind == Kind::Unknown)
        return;
    if (kind == Kind::LinesNotJournaled) {
        bool number = false;
        // The count travels in the barcode field. A text that is not a number, or a negative
        // count, counts as one unreadable line.
        const qint64 count = line.barcode.toLongLong(&number);
        if (number && count >= 0)
            linesNotJournaled_ += count;
        else
            ++unreadableLines_;
        return;
    }
    // Unknown and LinesNotJournaled have returned above, so only the kinds the totals show are
    // counted here.
    ++counts_[std::size_t(kind)];
    const std::size_t hour = std::size_t(HourIndex(line.time));
    switch (kind) {
    case Kind::Released: {
        ++perHour_[Exits][hour];
        // By the clock rather than by the order read: a clock set back
        // writes lines out of order.
        if (!firstExit_ || ms < WallClockMs(firstExit_->day, firstExit_->time))
            firstExit_ = Shown(line);
        // The first exit takes the earliest moment and keeps the one read first on a tie, because
        // the test is strict. The last exit uses >=, so on a tie the one read later wins.
        if (!lastExit_ || ms >= WallClockMs(lastExit_->day, lastExit_->time))
            lastExit_ = Shown(line);
        AddScan(line);
        break;
    }
    case Kind::Blocked:
        ++perHour_[Blocks][hour];
        AddScan(line);
        break;
    case Kind::NotRegistered:
        ++perHour_[Unregistered][hour];
        AddScan(line);
        break;
    case Kind::OtherEvent:
        AddScan(line);
        break;
    case Kind::FileRefused:
        refusedFiles_.Add(line);
        break;
    case Kind::ReleaseWithheld:
        withheld_.Add(line);
        break;
    case Kind::HandChange:
        handChanges_.Add(line);
        break;
    case Kind::DataSetAside:
        setAside_.Add(line);
        break;
    default:
        break;
    }
}

// The gate finds a tab without regard to case, so scans are grouped so too.
void NightReport::AddScan(const JournalLine &line)
{
    // The shown barcode keeps the case of the first scan of the tab, while the key is uppercased
    // for grouping.
    const QString barcode = Cut(line.barcode);
    const QString key = barcode.toUpper();
    auto found = tabs_.find(key);
    if (found == tabs_.end()) {
        // Past TabsFollowed distinct tabs, a new tab's scans are only counted in tabsNotFollowed_.
        // Tabs already followed keep counting.
        if (tabs_.size() >= TabsFollowed) {
            ++tabsNotFollowed_;
            return;
        }
        found = tabs_.insert(key, TabScans{barcode, 0, {}});
    }
    ++found->count;
    // Keeps the first ScansListed scans in read order. Every tab therefore holds at least one
    // scan, which RenderRepeatedScans relies on.
    if (found->first.size() < ScansListed)
        found->first.push_back({line.time, line.outcome});
}

}  // namespace Catraca
