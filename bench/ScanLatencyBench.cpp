#include "BenchPlan.h"
#include "GateRig.h"
#include "ResidentSet.h"

#include "app/uEmulador.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace Catraca {

// Scan latency: while a backlog drains, a scanner on a thread of its own
// types a barcode and Enter into the real window's barcode box every
// kScanPeriod, as a keyboard-like scanner does; a scan is answered when its
// message line is in the output memo (the lamp is set just before). The
// latency runs from the moment Enter was typed. The figure is the 99th
// percentile, set against the 100 ms the gate has to answer. One row drains
// while the journal cannot be written at all.
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kScanPeriod = std::chrono::milliseconds(40);
constexpr double kAnswerSeconds = 0.1;

struct Typed {
    QString barcode;
    Clock::time_point enter;
};

class Scanner {
public:
    Scanner(QObject *box, int backlogRows) : box_(box), rows_(backlogRows) {}
    ~Scanner() { Stop(); }

    void Start()
    {
        thread_ = std::thread([this] { Run(); });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Stops typing without blocking the event loop, which answers the scans
    // still on their way meanwhile.
    void StopAndAnswer()
    {
        stop_ = true;
        QElapsedTimer limit;
        limit.start();
        while ((!done_ || Unanswered()) && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        Stop();
    }
    // The oldest scan not answered yet, when its line has just appeared.
    bool TakeAnswered(const QString &messageLine, Typed &scan)
    {
        std::lock_guard lock(mutex_);
        if (typed_.empty() || !messageLine.endsWith(typed_.front().barcode))
            return false;
        scan = typed_.front();
        typed_.pop_front();
        return true;
    }

private:
    bool Unanswered()
    {
        std::lock_guard lock(mutex_);
        return !typed_.empty();
    }
    // Tabs of the backlog in a scattered order: some applied already (red or
    // green, a release saves data.cds), some not yet (silver).
    void Run()
    {
        for (int scan = 0; !stop_; ++scan) {
            const QString barcode = BacklogBarcode(int((scan * 7919LL) % rows_));
            for (const QChar character : barcode)
                Post(Qt::Key(character.toUpper().unicode()), QString(character));
            {
                std::lock_guard lock(mutex_);
                typed_.push_back({barcode, Clock::now()});
            }
            Post(Qt::Key_Return, QStringLiteral("\r"));
            std::this_thread::sleep_for(kScanPeriod);
        }
        done_ = true;
    }
    void Post(Qt::Key key, const QString &text)
    {
        QCoreApplication::postEvent(box_, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(box_, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }

    QObject *box_;
    int rows_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::deque<Typed> typed_;
    std::thread thread_;
};

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(std::ceil(fraction * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// What the journal kept in memory while it could not be written.
struct JournalBacklog {
    int mostWaitingLines = 0;
    double residentGrowthBytes = 0;
};

// With `blocked`, a plain file named `Journal` stands where the journal's
// folder goes, so that no line can be written during the drain.
std::vector<double> LatenciesWhileDraining(const Backlog &backlog, bool blocked = false,
                                           JournalBacklog *journal = nullptr)
{
    GateRig rig(backlog.flushDelayMs);
    DropBacklog(rig.Folder(), backlog);
    if (blocked)
        rig.Folder().Write(GateJournal::FolderName, QByteArray("in the way"));
    const double residentBefore = journal ? ResidentBytes() : 0;
    rig.Start();
    T_FrmEmulador &window = rig.Window();
    QTimer sampler;
    if (journal) {
        QObject::connect(&sampler, &QTimer::timeout, &window, [&] {
            journal->mostWaitingLines = std::max(journal->mostWaitingLines, window.Journal().PendingLines());
        });
        sampler.start(10);
    }
    Scanner scanner(window.findChild<QLineEdit *>(QStringLiteral("_editCodigoBarra")), backlog.Tabs());
    std::vector<double> latencies;
    QTextDocument *output = window.findChild<QPlainTextEdit *>(QStringLiteral("MmEventoSaida"))->document();
    QObject::connect(output, &QTextDocument::contentsChanged, &window, [&] {
        // A check's three lines each end in a line break: once the last is
        // in, the message line is two blocks above the empty last block.
        const QTextBlock last = output->lastBlock();
        if (!last.text().isEmpty() || !last.previous().isValid() || !last.previous().previous().isValid())
            return;
        Typed scan;
        if (scanner.TakeAnswered(last.previous().previous().text(), scan))
            latencies.push_back(std::chrono::duration<double>(Clock::now() - scan.enter).count());
    });
    scanner.Start();
    rig.DrainSeconds();
    scanner.StopAndAnswer();
    if (latencies.empty())
        throw std::runtime_error("no scan was answered");
    if (journal) {
        journal->residentGrowthBytes = ResidentBytes() - residentBefore;
        if (!window.Journal().Failing())
            throw std::runtime_error("the journal was written although blocked");
    }
    return latencies;
}

void Report(benchmark::State &state, const std::vector<double> &all)
{
    state.counters["ours_s"] = Percentile(all, 0.99);
    state.counters["p50_s"] = Percentile(all, 0.5);
    state.counters["max_s"] = *std::max_element(all.begin(), all.end());
    state.counters["scans"] = double(all.size());
    state.counters["answer_s"] = kAnswerSeconds;
}

void ScanLatencyLoop(benchmark::State &state, const Backlog &backlog)
{
    std::vector<double> all;
    for (auto _ : state) {
        const std::vector<double> latencies = LatenciesWhileDraining(backlog);
        all.insert(all.end(), latencies.begin(), latencies.end());
        state.SetIterationTime(Percentile(latencies, 0.99));
    }
    Report(state, all);
}

// A million commands for a thousand tabs (the cache stays small, the journal
// gets a line for each) while the journal cannot be written: the lines that
// wait are bounded, the rest only counted.
void BlockedJournalLoop(benchmark::State &state, const Backlog &backlog)
{
    std::vector<double> all;
    JournalBacklog journal;
    for (auto _ : state) {
        all = LatenciesWhileDraining(backlog, true, &journal);
        state.SetIterationTime(Percentile(all, 0.99));
    }
    if (journal.mostWaitingLines > JournalWriter::kMaxWaitingLines)
        throw std::runtime_error("more journal lines waited than the bound");
    Report(state, all);
    state.counters["waiting_max"] = journal.mostWaitingLines;
    state.counters["rss_growth_MiB"] = journal.residentGrowthBytes / (1024.0 * 1024.0);
}

Backlog BlockedJournalBacklog()
{
    if (BenchPlan::Smoke())
        return {20, 50, "1,000 commands in 20 files, 100 tabs", 100};
    return {1000, 1000, "1,000,000 commands in 1,000 files, 1,000 tabs", 1000};
}

}  // namespace

void RegisterScanLatencyBenchmarks()
{
    std::vector<Backlog> backlogs = Backlogs();
    backlogs.push_back(BrokenFlood());
    for (const Backlog &backlog : backlogs) {
        auto *benchmark = RegisterBacklogRow(backlog, "scan while draining, p99", "scan_latency", "answer_s", 1.0,
                                             ScanLatencyLoop);
        // A large file drains in seconds: a few runs give enough scans.
        benchmark->Iterations(backlog.files == 1 && !BenchPlan::Smoke() ? 5 : 1)->Unit(benchmark::kMillisecond);
    }
    RegisterBacklogRow(BlockedJournalBacklog(), "scan while draining, journal blocked, p99",
                       "scan_latency_journal_blocked", "answer_s", 1.0, BlockedJournalLoop)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace Catraca
