#include "BenchPlan.h"
#include "GateRig.h"

#include "app/uEmulador.h"

namespace Catraca {

// Drain: a backlog of command files dropped at once, taken by the real
// window's collector in its event loop, from its first tick until the folder
// is empty, set against the deadline the gate's users were given; and, for a
// backlog of small files, the flushes the program made for each.
namespace {

// What the gate's users were promised for each backlog.
double DeadlineSeconds(const Backlog &backlog)
{
    return backlog.files > 1 ? 15.0 : 2.0;
}

constexpr double kFlushesPerFile = 0.15;

void DrainLoop(benchmark::State &state, const Backlog &backlog)
{
    double seconds = 0, flushes = 0, saves = 0;
    for (auto _ : state) {
        GateRig rig(backlog.flushDelayMs);
        DropBacklog(rig.Folder(), backlog);
        rig.Start();
        const double drained = rig.DrainSeconds();
        if (rig.Window().cdsEmulador.RecordCount() != backlog.Rows())
            throw std::runtime_error("the drain did not apply every command once");
        seconds += drained;
        flushes += rig.Flushes();
        saves += rig.CacheSaves();
        state.SetIterationTime(drained);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_s"] = seconds / iterations;
    state.counters["deadline_s"] = DeadlineSeconds(backlog);
    state.counters["saves"] = saves / iterations;
    state.counters["flushes_per_file"] = flushes / iterations / backlog.files;
    state.counters["flush_goal"] = kFlushesPerFile;
}

}  // namespace

void RegisterDrainBenchmarks()
{
    for (const Backlog &backlog : Backlogs()) {
        auto *benchmark = RegisterBacklogRow(backlog, "drain, against its deadline", "drain", "deadline_s", 1.0, DrainLoop);
        benchmark->Iterations(1)->Unit(benchmark::kSecond);
        if (backlog.files == 1)
            continue;
        BenchPlan::Comparison flushes = BenchPlan::Comparisons().back();
        flushes.scenario = "drain, flushes per command file";
        flushes.oursCounter = "flushes_per_file";
        flushes.counter = "flush_goal";
        flushes.count = true;
        BenchPlan::AddComparison(flushes);
    }
}

}  // namespace Catraca
