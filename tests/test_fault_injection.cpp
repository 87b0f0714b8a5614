// Every file operation of a save, of a tick that applies three commands and of
// a tick that takes two command files is made to fail in turn, the intake
// log's and the journal's included. After each failure the error must reach
// the caller as the right exception, data.cds must hold a whole table (the
// one before or one after a command), and every command must be either
// applied or still waiting. Then the program either goes on, or starts again
// on the disk as the failure left it while every save of data.cds fails once
// more; further ticks without faults must reach exactly the table a run
// without faults reaches, with each command journaled once.
#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"
#include "cache/table/ClientDataSet.h"
#include "cache/table/Field.h"
#include "tests/support/CacheRows.h"
#include "tests/support/CollectorRig.h"
#include "tests/support/CommandFiles.h"
#include "tests/support/RecordingJournal.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Catraca;

using namespace CommandFiles;

namespace {

enum class Scenario { Save, TickOfThree, PassOfTwoFiles };

QString OperationName(Platform::FileOperation operation)
{
    switch (operation) {
    case Platform::FileOperation::Open: return QStringLiteral("open");
    case Platform::FileOperation::Write: return QStringLiteral("write");
    case Platform::FileOperation::Flush: return QStringLiteral("flush");
    case Platform::FileOperation::Rename: return QStringLiteral("rename");
    case Platform::FileOperation::Delete: return QStringLiteral("delete");
    }
    return QStringLiteral("?");
}

// Counts file operations and makes the one numbered failAt fail (0: none).
class FaultPlan {
public:
    explicit FaultPlan(int failAt) : failAt_(failAt)
    {
        Platform::SetFaultHookForTests([this](Platform::FileOperation operation, const QString &path) {
            ++count_;
            operations_.append(OperationName(operation) + QLatin1Char(' ') + QFileInfo(path).fileName());
            if (count_ == failAt_)
                failedOn_ = path;
            return count_ == failAt_;
        });
    }
    ~FaultPlan() { Platform::SetFaultHookForTests(nullptr); }
    FaultPlan(const FaultPlan &) = delete;
    FaultPlan &operator=(const FaultPlan &) = delete;

    const QStringList &Operations() const { return operations_; }
    bool Fired() const { return failedOn_.has_value(); }
    QString FailedOn() const { return failedOn_.value_or(QString()); }

private:
    int failAt_;
    int count_ = 0;
    QStringList operations_;
    std::optional<QString> failedOn_;
};

void PutRow(TClientDataSet &table, const QString &barcode, const QString &event)
{
    if (table.Locate(QStringLiteral("COD_BARRA"), barcode, loCaseInsensitive | loPartialKey))
        table.Edit();
    else
        table.Insert();
    table.FieldByName(QStringLiteral("COD_BARRA"))->SetAsString(barcode);
    table.FieldByName(QStringLiteral("EVENTO"))->SetAsString(event);
    table.Post();
}

// The commands of the tick and pass scenarios. The last one's barcode is
// longer than the column, so it never matches its own row: applying it twice
// would leave two rows, and a command applied twice shows in the table.
const QList<Command> FirstFile{{"A1", "L"}, {"B2", "C"}, {"LONGBARCODE-13", "L"}};
const QList<Command> SecondFile{{"C3", "C"}, {"A1", "C"}};

// The program folder with data.cds holding two rows, the release cache
// loaded from it as at start-up, the collector and its journal.
struct Rig {
    Rig()
    {
        PutRow(rig.table(), QStringLiteral("A1"), QStringLiteral("C"));
        PutRow(rig.table(), QStringLiteral("Z9"), QStringLiteral("L"));
        rig.table().SaveToFile(rig.cacheFile(), dfBinary);
        rig.table().Close();
        rig.table().LoadFromFile(rig.cacheFile());
        rig.journal = &journal;
        rig.collector->SetJournal(&journal);
    }

    CollectorRig rig;
    RecordingJournal journal;
};

void Prepare(Rig &rig, Scenario scenario)
{
    if (scenario == Scenario::Save) {
        PutRow(rig.rig.table(), QStringLiteral("N1"), QStringLiteral("C"));
        return;
    }
    Drop(rig.rig.folder, QStringLiteral("a.xml"), Commands(FirstFile));
    if (scenario == Scenario::PassOfTwoFiles)
        Drop(rig.rig.folder, QStringLiteral("b.xml"), Commands(SecondFile));
}

void Run(Rig &rig, Scenario scenario)
{
    if (scenario == Scenario::Save)
        rig.rig.table().SaveToFile(rig.rig.cacheFile(), dfBinary);
    else
        rig.rig.collector->ThisOnTimer(nullptr);
}

// A file whose read failed stays for a later pass while the pass moves on,
// so the second file then comes first.
QList<Command> CommandsOf(Scenario scenario, bool firstFileLeft)
{
    if (scenario == Scenario::Save)
        return {{"N1", "C"}};
    if (scenario == Scenario::TickOfThree)
        return FirstFile;
    return firstFileLeft ? SecondFile + FirstFile : FirstFile + SecondFile;
}

// The whole tables data.cds may hold after the scenario, from none of its
// changes to all of them.
QList<QStringList> AllowedTables(const QList<Command> &commands)
{
    QList<QStringList> tables;
    for (qsizetype applied = 0; applied <= commands.size(); ++applied) {
        ReleaseCache cache;
        PutRow(cache.Table(), QStringLiteral("A1"), QStringLiteral("C"));
        PutRow(cache.Table(), QStringLiteral("Z9"), QStringLiteral("L"));
        cache.Table().First();  // where a load leaves the cursor
        for (qsizetype index = 0; index < applied; ++index)
            PutRow(cache.Table(), commands.at(index).first, commands.at(index).second);
        tables.append(CacheRows::Of(cache.Table()));
    }
    return tables;
}

// Commands still held somewhere for a later tick: in the folder XML, set
// aside there as taken, or in the collector's cache waiting for a save.
int WaitingCommands(const CollectorRig &rig)
{
    int waiting = rig.collector->PendingCount();
    const QDir xml(CommandFolder(rig.folder));
    for (const QString &name : xml.entryList(QDir::Files | QDir::Hidden)) {
        TClientDataSet table;
        table.LoadFromFile(xml.filePath(name));
        waiting += table.RecordCount();
    }
    return waiting;
}

// The files a failure raised out of a tick or a save may name; the program
// folder is flushed for the log's name in it.
bool NamesOneOfOurFiles(const QString &message, const CollectorRig &rig)
{
    for (const QString &file : {rig.cacheFile(), IntakeLogPath(rig.folder), CommandFolder(rig.folder),
                                QDir::toNativeSeparators(QFileInfo(IntakeLogPath(rig.folder)).path())}) {
        for (const QString &start : {QStringLiteral("Cannot create file \"%1\". "), QStringLiteral("Cannot open file \"%1\". ")}) {
            const QString expected = start.arg(file);
            if (message.startsWith(expected) && message.size() > expected.size())
                return true;
        }
    }
    return false;
}

QString ScenarioName(Scenario scenario)
{
    switch (scenario) {
    case Scenario::Save: return QStringLiteral("save");
    case Scenario::TickOfThree: return QStringLiteral("tick of three");
    case Scenario::PassOfTwoFiles: return QStringLiteral("pass of two files");
    }
    return {};
}

}  // namespace

Q_DECLARE_METATYPE(Scenario)

class FaultInjectionTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Platform::SetFaultHookForTests(nullptr); }

    void everyOperationFailsInTurn_data();
    void everyOperationFailsInTurn();
};

void FaultInjectionTest::everyOperationFailsInTurn_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<bool>("restart");

    for (Scenario scenario : {Scenario::Save, Scenario::TickOfThree, Scenario::PassOfTwoFiles}) {
        QStringList operations;
        {
            Rig rig;
            Prepare(rig, scenario);
            FaultPlan counting(0);
            Run(rig, scenario);
            operations = counting.Operations();
        }
        QVERIFY2(!operations.isEmpty(), qPrintable(ScenarioName(scenario)));
        for (const bool restart : {false, true}) {
            if (restart && scenario == Scenario::Save)
                continue;
            const char *then = restart ? "restart with saves failing" : "go on";
            QTest::addRow("%s: no fault, %s", qPrintable(ScenarioName(scenario)), then) << scenario << 0 << restart;
            for (int index = 0; index < operations.size(); ++index)
                QTest::addRow("%s: %d of %d, %s, %s", qPrintable(ScenarioName(scenario)), index + 1,
                              int(operations.size()), qPrintable(operations.at(index)), then)
                    << scenario << index + 1 << restart;
        }
    }
}

void FaultInjectionTest::everyOperationFailsInTurn()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, failAt);
    QFETCH(bool, restart);
    Rig rig;
    Prepare(rig, scenario);

    std::optional<QString> raised;
    bool fired = false;
    QString failedOn;
    QStringList operations;
    {
        FaultPlan plan(failAt);
        try {
            Run(rig, scenario);
        } catch (const EFCreateError &error) {
            raised = error.Message();
        } catch (const EFOpenError &error) {
            raised = error.Message();
        }
        fired = plan.Fired();
        failedOn = plan.FailedOn();
        operations = plan.Operations();
    }
    QCOMPARE(fired, failAt != 0);
    const QList<Command> commands = CommandsOf(scenario, operations.value(failAt - 1) == QStringLiteral("open a.xml"));
    const QList<QStringList> allowed = AllowedTables(commands);

    // A failure reaches the caller as a file error naming the file; only a
    // failure the intake handles itself (a command file's read or removal,
    // the journal's write) may end without one, and a failed save never does.
    if (raised)
        QVERIFY2(fired && NamesOneOfOurFiles(*raised, rig.rig), qPrintable(*raised));
    if (fired && failedOn.contains(QStringLiteral(".data.cds.tmp-")))
        QVERIFY2(raised.has_value(), qPrintable(QStringLiteral("a failed save on %1 was reported as success").arg(failedOn)));

    // data.cds holds one whole table: before, between or after the commands.
    const QStringList saved = CacheRows::InFile(rig.rig.cacheFile());
    // A command that changes nothing leaves the same table: count the furthest.
    const int savedIndex = int(allowed.lastIndexOf(saved));
    QVERIFY2(savedIndex >= 0, qPrintable(saved.join(QLatin1Char(' '))));
    const QStringList leftBeside = QDir(rig.rig.folder.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(!leftBeside.join(QLatin1Char(' ')).contains(QStringLiteral(".tmp")), qPrintable(leftBeside.join(QLatin1Char(' '))));

    // A save that reported success wrote the new table; one that failed may
    // have failed after the new table was in place (the folder sync).
    if (scenario == Scenario::Save) {
        if (!raised)
            QCOMPARE(savedIndex, 1);
        return;
    }

    // Every command not in data.cds is still waiting somewhere.
    QVERIFY2(savedIndex + WaitingCommands(rig.rig) >= commands.size(),
             qPrintable(QStringLiteral("%1 saved, %2 waiting").arg(savedIndex).arg(WaitingCommands(rig.rig))));

    if (restart) {
        Platform::SetFaultHookForTests([](Platform::FileOperation operation, const QString &path) {
            return operation == Platform::FileOperation::Open && path.contains(QStringLiteral(".data.cds.tmp-"));
        });
        try {
            rig.rig.Restart();
            rig.rig.collector->ThisOnTimer(nullptr);
        } catch (const EFCreateError &) {
            // The save failing again, as the error box would say.
        }
        Platform::SetFaultHookForTests(nullptr);
    }
    for (int tick = 0; tick < 3; ++tick)
        rig.rig.collector->ThisOnTimer(nullptr);
    // A start-up loads the table with its first row current, and the rows
    // inserted after it go before that one.
    const auto inOrder = [restart](QStringList rows) {
        if (restart)
            rows.sort();
        return rows;
    };
    QCOMPARE(inOrder(CacheRows::Of(rig.rig.table())), inOrder(allowed.last()));
    QCOMPARE(inOrder(CacheRows::InFile(rig.rig.cacheFile())), inOrder(allowed.last()));
    QCOMPARE(WaitingCommands(rig.rig), 0);
    QCOMPARE(rig.rig.memo.lines.filter(QStringLiteral("Retomada")), QStringList());

    // Each command journaled once. A stop between the journal's flush and
    // the log's record of it leaves nobody able to tell whether the lines got
    // out, and the start-up writes them again.
    QStringList expectedLines;
    for (const Command &command : commands)
        expectedLines.append(QStringLiteral("applied %1 %2 %3").arg(command.first, command.second,
                                                                    FirstFile.contains(command) ? "a.xml" : "b.xml"));
    QStringList lines = rig.journal.lines.filter(QStringLiteral("applied "));
    const qsizetype save = operations.indexOf(QRegularExpression(QStringLiteral("rename \\.data\\.cds\\.tmp-.*")));
    const bool theLog = failedOn == IntakeLogPath(rig.rig.folder) || QDir(failedOn) == QDir(rig.rig.folder.path());
    if (restart && save >= 0 && failAt > save + 1 && theLog)
        lines.removeDuplicates();
    lines.sort();
    expectedLines.sort();
    QCOMPARE(lines, expectedLines);
}

QTEST_GUILESS_MAIN(FaultInjectionTest)
#include "test_fault_injection.moc"
