// Drives the real program from outside, as the till's machine would:
//
//   reliability_driver crash  <Emulador> <trials> [seed]
//       Each trial starts the program in a fresh folder, drops command files
//       (in turn a burst of small files, two or three large files that are
//       applied in several slices, or a backlog of 400 one-command files),
//       kills the program with SIGKILL at a random moment,
//       checks that data.cds still loads, restarts the program, lets it drain
//       the folder and compares data.cds and the journal with what was
//       dropped. When the kill left something to settle (records in the
//       intake log), one such trial in three first restarts the program and
//       kills it again while it settles, and one in three damages the log by
//       hand first: a byte changed, the log cut anywhere, or deleted.
//   reliability_driver stress <Emulador> <files> <well|careless> [seed]
//       A writer process drops the files (one command each) while the program
//       runs, either under another name and then renamed into XML, or in
//       place, slowly, in several chunks; then the table is compared.
//   reliability_driver write  <folder> <files> <well|careless> <first> [seed]
//       The writer process of the stress run.
//
// Every command carries a barcode longer than the cache's column, so applying
// it never finds its own row again: a command applied twice leaves two rows,
// a lost one leaves none, and the table tells them apart exactly. The
// journal must hold one "command applied" line for each row; after damage by
// hand, a command may be lost only when the journal names it as a release
// withheld.
#include "CommandPlan.h"
#include "ProgramRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace Catraca;

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: reliability_driver crash <Emulador> <trials> [seed]\n"
                 "       reliability_driver stress <Emulador> <files> <well|careless> [seed]\n"
                 "       reliability_driver write <folder> <files> <well|careless> <first> [seed]\n");
    return 2;
}

quint32 SeedFrom(const QStringList &arguments, int index)
{
    return arguments.size() > index ? arguments.at(index).toUInt() : QRandomGenerator::system()->generate();
}

struct Tally {
    int trials = 0;
    int commands = 0;
    int lost = 0;
    int duplicated = 0;
    int unknown = 0;
    int unloadable = 0;
    int undrained = 0;
    int failedTrials = 0;
    int startupKills = 0;        // kills aimed at the resume at start-up
    int startupKillsInResume = 0;  // of those, kills after the resume had written something
    int damaged = 0;             // trials whose log was damaged by hand
    int withheld = 0;            // releases named as withheld, after damage
    int journalMissing = 0;      // rows without their "command applied" line
    int journalTwice = 0;        // extra "command applied" lines

    void Add(const Comparison &comparison)
    {
        commands += comparison.expected;
        lost += comparison.lost;
        duplicated += comparison.duplicated;
        unknown += comparison.unknown;
    }
};

// What the resume at start-up writes: the intake log and data.cds.
QByteArray ResumeState(const ProgramFolder &folder)
{
    QByteArray state;
    for (const QString &path : {folder.IntakeLog(), folder.CacheFile()}) {
        QFile file(path);
        state += file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("-");
        state += '|';
    }
    return state;
}

// What a careless hand does to the intake log; its name, for the report.
const char *DamageLog(const ProgramFolder &folder, QRandomGenerator &random)
{
    QFile log(folder.IntakeLog());
    const int kind = int(random.bounded(3));
    if (kind == 2 || !log.open(QIODevice::ReadWrite) || log.size() == 0) {
        log.remove();
        return "log deleted";
    }
    const qint64 at = qint64(random.bounded(quint64(log.size())));
    if (kind == 1) {
        log.resize(at);
        return "log cut";
    }
    log.seek(at);
    const char byte = log.read(1).at(0);
    log.seek(at);
    log.write(QByteArray(1, char(byte ^ (1 << random.bounded(8)))));
    return "a byte of the log changed";
}

// Each row of data.cds journaled once; the journal's lines carry the whole
// barcode, the rows its first ten characters.
void CheckJournal(const ProgramFolder &folder, const QStringList &rows, Tally &tally, QString &problem)
{
    QHash<QString, int> lines;
    for (const QString &line : folder.JournalLines(QStringLiteral("command applied")))
        ++lines[line.section(QLatin1Char('|'), 0, 0).left(10) + QLatin1Char('|') + line.section(QLatin1Char('|'), 1)];
    int missing = 0, twice = 0;
    for (const QString &row : rows) {
        const int count = lines.value(row);
        missing += count == 0;
        twice += std::max(count - 1, 0);
    }
    tally.journalMissing += missing;
    tally.journalTwice += twice;
    if (missing + twice > 0)
        problem += QStringLiteral(", journal: %1 rows without their line, %2 lines twice").arg(missing).arg(twice);
}

// After damage a release may be lost only when the journal names it.
int UnnamedLosses(const ProgramFolder &folder, const Comparison &comparison, Tally &tally)
{
    QStringList named;
    for (const QString &line : folder.JournalLines(QStringLiteral("release withheld")))
        named.append(line.section(QLatin1Char('|'), 0, 0).left(10) + QStringLiteral("|L"));
    int unnamed = 0;
    for (const QString &row : comparison.lostRows)
        unnamed += named.contains(row) ? 0 : 1;
    tally.withheld += int(comparison.lostRows.size()) - unnamed;
    return unnamed;
}

// Starts the program on a folder that holds a work file and kills it while
// it resumes that work file at start-up: as soon as the resume has written
// something, plus up to 20 ms. True when the kill came after such a write.
bool KillDuringStartupResume(const ProgramFolder &folder, QRandomGenerator &random)
{
    const QByteArray before = ResumeState(folder);
    ProgramRun run(folder);
    QElapsedTimer clock;
    clock.start();
    bool wrote = false;
    while (!wrote && clock.elapsed() < 10000) {
        wrote = ResumeState(folder) != before;
        if (!wrote)
            QThread::usleep(200);
    }
    QThread::usleep(random.bounded(20000));
    run.Kill();
    return wrote;
}

enum class Load { Burst, LargeFiles, Backlog };
constexpr int kLoads = 3;
constexpr int kBacklogFiles = 400;

const char *NameOf(Load load)
{
    switch (load) {
    case Load::Burst:
        return "a burst of small files";
    case Load::LargeFiles:
        return "large files";
    case Load::Backlog:
        return "a backlog of one-command files";
    }
    return "";
}

QList<CommandFile> FilesFor(Load load, QRandomGenerator &random, int first)
{
    switch (load) {
    case Load::Burst:
        return CommandPlan::Burst(random, first);
    case Load::LargeFiles:
        return CommandPlan::LargeFiles(random, first);
    case Load::Backlog:
        return CommandPlan::Sequence(kBacklogFiles, first + 1);
    }
    return {};
}

// Kill times are spread over the whole life of a load: from before the
// program is up to just after its last save, as measured by a run without a
// kill. Much of that time the program waits for its first tick; the work of
// the ticks themselves comes after, so two kills in three are aimed there.
int CrashTrials(const QString &program, int trials, quint32 seed)
{
    QRandomGenerator random(seed);
    std::printf("crash test: %d trials, seed %u\n", trials, seed);
    qint64 drainMs[kLoads] = {};
    for (int load = 0; load < kLoads; ++load) {
        ProgramFolder folder(program);
        const QList<CommandFile> files = FilesFor(Load(load), random, 0);
        ProgramRun run(folder);
        QElapsedTimer clock;
        clock.start();
        CommandPlan::DropAll(folder.CommandFolder(), files, WriteStyle::WellBehaved);
        if (!folder.WaitDrained(CommandPlan::CountCommands(files), 120000, false)) {
            std::printf("calibration: the program did not drain %s\n", NameOf(Load(load)));
            return 1;
        }
        drainMs[load] = clock.elapsed();
        std::printf("%s drains in about %lld ms\n", NameOf(Load(load)), static_cast<long long>(drainMs[load]));
    }

    Tally tally;
    for (int trial = 1; trial <= trials; ++trial) {
        ProgramFolder folder(program);
        const Load load = Load(trial % kLoads);
        const QList<CommandFile> burst = FilesFor(load, random, trial * 10000);
        const int tickMs = 1000;
        const qint64 loadMs = drainMs[int(load)];
        const int killAtMs = random.bounded(3) == 0 ? int(random.bounded(int(loadMs + 100)))
                                                    : tickMs + int(random.bounded(int(std::max<qint64>(loadMs - tickMs, 50) + 100)));
        {
            ProgramRun run(folder);
            CommandPlan::DropAll(folder.CommandFolder(), burst, WriteStyle::WellBehaved);
            QThread::msleep(ulong(killAtMs));
            run.Kill();
        }
        bool loadable = folder.CacheLoads();
        const char *damage = nullptr;
        const int choice = QFileInfo(folder.IntakeLog()).size() > 0 ? int(random.bounded(3)) : 0;
        if (choice == 1) {
            ++tally.startupKills;
            tally.startupKillsInResume += KillDuringStartupResume(folder, random) ? 1 : 0;
            loadable = loadable && folder.CacheLoads();
        } else if (choice == 2) {
            ++tally.damaged;
            damage = DamageLog(folder, random);
        }
        bool drained = false;
        {
            ProgramRun run(folder);
            drained = folder.WaitDrained(CommandPlan::CountCommands(burst), 120000);
        }
        const QStringList rows = folder.CacheRows();
        Comparison comparison = CommandPlan::Compare(burst, rows);
        QString problem;
        if (damage) {
            // Damage may leave releases withheld, each named; nothing else.
            const int unnamed = UnnamedLosses(folder, comparison, tally);
            comparison.lost -= int(comparison.lostRows.size()) - unnamed;
            comparison.applied = comparison.expected - comparison.lost;
        } else {
            CheckJournal(folder, rows, tally, problem);
        }
        ++tally.trials;
        tally.Add(comparison);
        tally.unloadable += loadable ? 0 : 1;
        tally.undrained += drained ? 0 : 1;
        const bool good = loadable && drained && comparison.lost == 0 && comparison.duplicated == 0
            && comparison.unknown == 0 && problem.isEmpty();
        if (!good) {
            ++tally.failedTrials;
            std::printf("trial %d (%s, kill at %d ms%s%s): loadable %d, drained %d, %s%s; folder kept: %s\n", trial,
                        NameOf(load), killAtMs, damage ? ", " : "", damage ? damage : "", int(loadable), int(drained),
                        qPrintable(comparison.Describe()), qPrintable(problem), qPrintable(folder.Keep()));
        } else if (trial % 20 == 0) {
            std::printf("trial %d: ok (%d commands so far)\n", trial, tally.commands);
        }
        std::fflush(stdout);
    }
    std::printf("crash test result: trials %d, commands %d, lost %d, applied twice %d, unknown rows %d, "
                "unloadable data.cds %d, not drained %d, journal lines missing %d, journal lines twice %d, "
                "failed trials %d; kills during the start-up resume %d (%d after it had written); logs damaged by "
                "hand %d, releases withheld and named after damage %d\n",
                tally.trials, tally.commands, tally.lost, tally.duplicated, tally.unknown, tally.unloadable,
                tally.undrained, tally.journalMissing, tally.journalTwice, tally.failedTrials, tally.startupKills,
                tally.startupKillsInResume, tally.damaged, tally.withheld);
    return tally.failedTrials == 0 ? 0 : 1;
}

int StressRun(const QString &program, int files, WriteStyle style, quint32 seed)
{
    std::printf("stress test: %d files written %s, seed %u\n", files,
                style == WriteStyle::WellBehaved ? "under another name, then renamed" : "in place, in chunks", seed);
    ProgramFolder folder(program);
    const QList<CommandFile> plan = CommandPlan::Sequence(files, 1);
    bool drained = false;
    {
        ProgramRun run(folder);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedChannels);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("write"), folder.CommandFolder(), QString::number(files),
                      style == WriteStyle::WellBehaved ? QStringLiteral("well") : QStringLiteral("careless"),
                      QStringLiteral("1"), QString::number(seed)});
        if (!writer.waitForFinished(-1) || writer.exitCode() != 0) {
            std::printf("the writer failed\n");
            return 1;
        }
        std::printf("writer done; waiting for the program to drain\n");
        std::fflush(stdout);
        drained = folder.WaitDrained(files, 30 * 60 * 1000);
    }
    const Comparison comparison = CommandPlan::Compare(plan, folder.CacheRows());
    std::printf("stress result: written %d, applied %d, lost %d, duplicated %d, unknown rows %d, drained %d\n",
                comparison.expected, comparison.applied, comparison.lost, comparison.duplicated, comparison.unknown,
                int(drained));
    if (!comparison.Clean() || !drained) {
        std::printf("folder kept: %s\n", qPrintable(folder.Keep()));
        return 1;
    }
    return 0;
}

int WriterProcess(const QString &commandFolder, int files, WriteStyle style, int first, quint32 seed)
{
    QRandomGenerator random(seed);
    const QList<CommandFile> plan = CommandPlan::Sequence(files, first);
    for (const CommandFile &file : plan)
        CommandPlan::Drop(commandFolder, file, style, random);
    return 0;
}

std::optional<WriteStyle> StyleFrom(const QString &text)
{
    if (text == QLatin1String("well"))
        return WriteStyle::WellBehaved;
    if (text == QLatin1String("careless"))
        return WriteStyle::Careless;
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4)
        return Usage();
    const QString mode = arguments.at(1);
    if (mode == QLatin1String("crash"))
        return CrashTrials(arguments.at(2), arguments.at(3).toInt(), SeedFrom(arguments, 4));
    if (arguments.size() < 5)
        return Usage();
    const std::optional<WriteStyle> style = StyleFrom(arguments.at(4));
    if (!style)
        return Usage();
    if (mode == QLatin1String("stress"))
        return StressRun(arguments.at(2), arguments.at(3).toInt(), *style, SeedFrom(arguments, 5));
    if (mode == QLatin1String("write") && arguments.size() >= 6)
        return WriterProcess(arguments.at(2), arguments.at(3).toInt(), *style, arguments.at(5).toInt(),
                             SeedFrom(arguments, 6));
    return Usage();
}
