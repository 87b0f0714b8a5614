/*
 * Builds a benchmark rig around the real gate window and writes the backlogs it drains. The
 * constructor makes a program folder with an empty data.cds and an XML command folder, and
 * installs a platform hook that counts flushes and cache saves and can slow each flush. Start then
 * creates the window, and DrainSeconds runs the event loop until XML holds no files, so
 * DropBacklog must fill XML before Start. RegisterBacklogRow names each backlog's row and
 * registers it as one interleaved comparison.
 */
#include "GateRig.h"

#include "BenchPlan.h"
#include "CacheFixtures.h"

#include "app/uEmulador.h"
#include "cache/base/Platform.h"
#include "intake/uThreadsXML.h"
#include "tests/support/PlatformSeams.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <stdexcept>

namespace Catraca {

GateRig::GateRig(int flushDelayMs)
{
    folder_.Write(QStringLiteral("data.cds"), QByteArray());
    if (!QDir().mkpath(folder_.File(QStringLiteral("XML"))))
        throw std::runtime_error("cannot create the command folder");
    // The hook only observes, returning false for every operation. It may run on the journal's
    // thread as well as the main one, which is why both counters are atomic.
    Platform::SetFaultHookForTests([this, flushDelayMs](Platform::FileOperation operation, const QString &path) {
        // A rename of any file whose name begins with ".data.cds." counts as one save of the
        // cache.
        if (operation == Platform::FileOperation::Rename && QFileInfo(path).fileName().startsWith(QStringLiteral(".data.cds.")))
            ++cacheSaves_;
        if (operation == Platform::FileOperation::Flush) {
            ++flushes_;
            // The sleep runs inside the hook, so the delay falls on whichever thread is flushing,
            // just as a slow disk would.
            if (flushDelayMs > 0)
                QThread::msleep(ulong(flushDelayMs));
        }
        return false;
    });
}

// The window goes first: its journal's thread may still flush.
GateRig::~GateRig()
{
    // The hook captures this, so it has to stay installed until the window and its threads can no
    // longer flush.
    window_.reset();
    Platform::SetFaultHookForTests(nullptr);
}

void GateRig::Start()
{
    // The window reads data.cds and the XML folder only from here on, so whatever the benchmark
    // drops must already be in place.
    window_ = std::make_unique<T_FrmEmulador>();
    if (!window_->Collector())
        throw std::runtime_error("the window did not start its collector");
    window_->show();
}

double GateRig::DrainSeconds()
{
    QElapsedTimer clock;
    // Only the first timeout starts the clock; isValid keeps later ticks from restarting it. Time
    // before the first tick is therefore left out.
    QObject::connect(window_->Collector()->get_Timmer(), &QTimer::timeout, window_.get(), [&clock] {
        if (!clock.isValid())
            clock.start();
    });
    const QString commandFolder = folder_.File(QStringLiteral("XML"));
    // Both conditions are needed: an XML folder that is empty before the first tick does not count
    // as drained. Only files are checked, not subfolders.
    const auto drained = [&] { return clock.isValid() && QDir(commandFolder).isEmpty(QDir::Files); };
    QElapsedTimer limit;
    limit.start();
    while (!drained()) {
        if (limit.elapsed() > 600 * 1000)
            throw std::runtime_error("the backlog did not drain in ten minutes");
        // Each wait lasts at most 5 ms, so the drained check and the ten-minute limit are
        // re-tested that often.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // For example, a first tick 1.0 s after Start and an empty folder 3.5 s after Start give 2.5.
    return double(clock.nsecsElapsed()) / 1e9;
}

std::vector<Backlog> Backlogs()
{
    // The fields are filled in declaration order: files, rowsPerFile, label, tabs, flushDelayMs.
    // So {20, 1, …, 0, 10} gives one tab per row and 10 ms flushes.
    if (BenchPlan::Smoke())
        return {{20, 1, "20 one-row files"}, {1, 200, "1 file of 200 rows"},
                {20, 1, "20 one-row files, 10 ms flushes", 0, 10}, {1, 200, "1 file of 200 rows, 10 ms flushes", 0, 10}};
    return {{10000, 1, "10,000 one-row files"}, {1, 20000, "1 file of 20,000 rows"},
            {10000, 1, "10,000 one-row files, 10 ms flushes", 0, 10},
            {1, 20000, "1 file of 20,000 rows, 10 ms flushes", 0, 10}};
}

Backlog BrokenFlood()
{
    // The flood has zero rows per file and 100 tabs. Its label is set afterwards because it is
    // built from the file count.
    Backlog flood{BenchPlan::Smoke() ? 20 : 20000, 0, "", 100};
    flood.label = BenchPlan::Grouped(flood.files) + " files that are no packet";
    flood.broken = true;
    return flood;
}

QString BacklogBarcode(int index) { return CacheFixtures::Barcode(index); }

void DropBacklog(const BenchFolder &folder, const Backlog &backlog)
{
    // Dating each file a minute back makes it look finished by its writer.
    const QDateTime finished = QDateTime::currentDateTime().addSecs(-60);
    // The broken flag decides which of the two loops writes anything. The six-digit zero padding
    // keeps names such as b000042.xml in numeric order.
    for (int file = 0; backlog.broken && file < backlog.files; ++file) {
        const QString name = QStringLiteral("XML") + Platform::PathSeparator() + QStringLiteral("b%1.xml").arg(file, 6, 10, QLatin1Char('0'));
        folder.Write(name, QByteArrayLiteral("not a packet"));
        QFile written(folder.File(name));
        if (!written.open(QIODevice::ReadWrite) || !written.setFileTime(finished, QFileDevice::FileModificationTime))
            throw std::runtime_error("cannot date a command file");
    }
    for (int file = 0; file < backlog.files && !backlog.broken; ++file) {
        std::vector<CacheFixtures::Command> commands;
        for (int row = 0; row < backlog.rowsPerFile; ++row) {
            // Indexes run across files. With 1,000 tabs and 1,000 rows per file, file 3 row 5 is
            // index 3005, which gives barcode 5 with event L because the index is odd.
            const int index = file * backlog.rowsPerFile + row;
            commands.push_back(
                {BacklogBarcode(index % backlog.Tabs()), index % 2 ? QStringLiteral("L") : QStringLiteral("C")});
        }
        folder.Write(QStringLiteral("XML") + Platform::PathSeparator() + QStringLiteral("c%1.xml").arg(file, 6, 10, QLatin1Char('0')),
                     CacheFixtures::CommandFileXml(commands));
    }
}

benchmark::internal::Benchmark *RegisterBacklogRow(const Backlog &backlog, const char *scenario,
                                                   const std::string &prefix, const char *counter, double goal,
                                                   std::function<void(benchmark::State &, const Backlog &)> loop)
{
    BenchPlan::Comparison comparison;
    comparison.scenario = scenario;
    comparison.size = backlog.label;
    // For example, 10,000 one-row files with slow flushes give "drain/10000x1/slow".
    comparison.oursName = prefix + "/" + std::to_string(backlog.files) + "x" + std::to_string(backlog.rowsPerFile)
        + (backlog.broken ? "/broken" : "") + (backlog.flushDelayMs > 0 ? "/slow" : "");
    // The anchor name equals ours because an interleaved row reports both figures as counters of
    // one benchmark.
    comparison.anchorName = comparison.oursName;
    comparison.counter = counter;
    comparison.goal = goal;
    comparison.metric = BenchPlan::Metric::Interleaved;
    // The lambda holds its own copy of backlog, so the registered row does not depend on the
    // caller's Backlog staying alive.
    return BenchPlan::RegisterInterleaved(comparison,
                                          [backlog, loop](benchmark::State &state) { loop(state, backlog); });
}

}  // namespace Catraca
