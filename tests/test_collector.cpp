#include "cache/base/Exceptions.h"
#include "cache/base/HandlerGuard.h"
#include "cache/base/Platform.h"
#include "cache/table/ClientDataSet.h"
#include "cache/table/Field.h"
#include "intake/IntakeLog.h"
#include "tests/support/CacheRows.h"
#include "tests/support/CollectorRig.h"
#include "tests/support/CommandFiles.h"
#include "tests/support/RecordingJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#define XXH_INLINE_ALL
#include <xxhash.h>

using namespace Catraca;

using namespace CommandFiles;

namespace {

// Fills the table with these rows, in this order. Insert places a row before
// the current one, so the rows go in last first, each at the top.
void SeedRows(TClientDataSet &table, const QList<std::pair<QString, QString>> &rows)
{
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        table.First();
        table.Insert();
        table.FieldByName(QStringLiteral("COD_BARRA"))->SetAsString(row->first);
        table.FieldByName(QStringLiteral("EVENTO"))->SetAsString(row->second);
        table.Post();
    }
}

QList<Command> CommandsFrom(const QStringList &pairs)
{
    QList<Command> commands;
    for (const QString &pair : pairs)
        commands.append({pair.section(QLatin1Char('|'), 0, 0), pair.section(QLatin1Char('|'), 1)});
    return commands;
}

// A save of data.cds writes a temporary file beside it and renames it over.
bool IsCacheSave(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QStringLiteral(".data.cds."));
}

// Command i: a barcode longer than the column, whose first ten bytes are its
// own, so that a command applied twice leaves a second row.
Command LongCommand(int index)
{
    return {QStringLiteral("%1-TAB").arg(index, 10, 10, QLatin1Char('0')), index % 2 ? QStringLiteral("L") : QStringLiteral("C")};
}

QString RowOf(int index)
{
    return LongCommand(index).first.left(10) + QLatin1Char('|') + LongCommand(index).second;
}

QStringList Sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

// Nothing of the intake is left but an empty log.
bool NothingWaits(const ProgramFolderFixture &folder)
{
    return EntriesLeft(folder).isEmpty()
        && QDir(folder.path()).entryList({QStringLiteral("XMLQuiboIntegração*")}, QDir::Files | QDir::Hidden).size() <= 1;
}

const QString kInDoubt = QStringLiteral("Retomada do arquivo XML sem saber se os comandos chegaram ao data.cds.");

// What start-up names of the commands it could not decide.
QString InDoubtLine(const QStringList &blocked, const QStringList &released)
{
    QString line = kInDoubt;
    if (!blocked.isEmpty())
        line += QStringLiteral(" Bloqueio aplicado de novo: ") + blocked.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (!released.isEmpty())
        line += QStringLiteral(" Liberação não aplicada de novo, conferir na catraca: ") + released.join(QStringLiteral(", "))
            + QLatin1Char('.');
    return line;
}

// A slot of the progress record an older version kept beside its work file.
QByteArray LegacySlot(int sequence, const QByteArray &workFile, int first, int end, const QByteArray &before,
                      const QByteArray &after, const QList<Command> &batch = {})
{
    QByteArray lines = QByteArray::number(sequence) + '\n' + workFile + '\n' + QByteArray::number(first) + '\n'
        + QByteArray::number(end) + '\n' + before + '\n' + after + "\n-\n" + QByteArray::number(batch.size()) + '\n';
    for (const Command &command : batch)
        lines += command.first.toUtf8().toPercentEncoding() + ' ' + command.second.toUtf8().toPercentEncoding() + " f.xml\n";
    return (lines + QByteArray::number(quint64(XXH3_64bits(lines.constData(), size_t(lines.size()))), 16) + '\n')
        .leftJustified(512, '\n');
}

QByteArray LegacyIdentityOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() + '-'
        + QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
}

}  // namespace

Q_DECLARE_METATYPE(Catraca::Platform::FileOperation)

class CollectorTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        Platform::SetFaultHookForTests(nullptr);
        HandlerGuard::SetReporter(nullptr);
    }

    void givesReaderItsNames();
    void appliesCommands_data();
    void appliesCommands();
    void tickWithoutCommandsTouchesNothing_data();
    void tickWithoutCommandsTouchesNothing();
    void logLines_data();
    void logLines();
    void releasedTabDoesNotComeBack();
    void failedSaveLosesNothing_data();
    void failedSaveLosesNothing();
    void failuresLoseNothingAndWithholdNothing_data();
    void failuresLoseNothingAndWithholdNothing();
    void resumeAfterAStop_data();
    void resumeAfterAStop();
    void backlogStoppedMidStepIsAppliedOnce_data();
    void backlogStoppedMidStepIsAppliedOnce();
    void fileLeftInPlaceIsNotTakenAgain();
    void olderVersionsWorkFileIsAppliedOnce_data();
    void olderVersionsWorkFileIsAppliedOnce();
    void drainsInTurnsOfTheEventLoop_data();
    void drainsInTurnsOfTheEventLoop();
    void aKeyWaitsForOneTurnAtMost();
    void withoutCacheNothingIsTaken();
    void timerTicksOnlyOnceEnabled();
    void failingTickIsReportedOnceAndTicksGoOnUnderItsBox();
};

void CollectorTest::givesReaderItsNames()
{
    CollectorRig rig;
    const TXML &reader = *rig.collector->Reader();
    QCOMPARE(reader.Nome_XML(), QStringLiteral("QuiboIntegração"));
    QCOMPARE(reader.TipoArquivo(), QString(Platform::PathSeparator()) + QStringLiteral("*.xml"));
    QCOMPARE(reader.rFieldName01(), QStringLiteral("ID_COMANDA"));
    QCOMPARE(reader.rFieldName02(), QStringLiteral("EVENTO"));
    QCOMPARE(rig.collector->get_Timmer()->interval(), 1000);
    QVERIFY(!rig.collector->get_Timmer()->isActive());
    QVERIFY(!rig.collector->get_Timmer()->isSingleShot());
}

void CollectorTest::appliesCommands_data()
{
    QTest::addColumn<QStringList>("cacheBefore");
    QTest::addColumn<QList<QStringList>>("files");
    QTest::addColumn<QStringList>("cacheAfter");
    QTest::addColumn<bool>("withMemo");

    using Files = QList<QStringList>;
    QTest::newRow("new barcode") << QStringList{} << Files{{"A1|L"}} << QStringList{"A1|L"} << true;
    QTest::newRow("event updated in place")
        << QStringList{"K7|L", "X9|C"} << Files{{"X9|L"}} << QStringList{"K7|L", "X9|L"} << true;
    QTest::newRow("prefix match rewrites the barcode")
        << QStringList{"AB123|C"} << Files{{"ab1|L"}} << QStringList{"ab1|L"} << true;
    QTest::newRow("three rows, inserted before the current row")
        << QStringList{} << Files{{"1|L", "2|C", "3|L"}} << QStringList{"3|L", "2|C", "1|L"} << true;
    QTest::newRow("later record for a barcode wins")
        << QStringList{} << Files{{"Q1|C", "Q1|L"}} << QStringList{"Q1|L"} << true;
    QTest::newRow("values cut to the columns")
        << QStringList{} << Files{{"ABCDEFGHIJKL|LIBERADO"}} << QStringList{"ABCDEFGHIJ|L"} << true;
    QTest::newRow("without a memo") << QStringList{"Z|C"} << Files{{"Z|L", "Y|C"}} << QStringList{"Y|C", "Z|L"} << false;
    QTest::newRow("three files, in the order of their names")
        << QStringList{} << Files{{"F1|C"}, {"F2|L", "F1|L"}, {}} << QStringList{"F2|L", "F1|L"} << true;
}

// Every command file a tick finds reaches data.cds in one save.
void CollectorTest::appliesCommands()
{
    QFETCH(QStringList, cacheBefore);
    QFETCH(QList<QStringList>, files);
    QFETCH(QStringList, cacheAfter);
    QFETCH(bool, withMemo);
    CollectorRig rig(withMemo);
    SeedRows(rig.table(), CommandsFrom(cacheBefore));
    for (int file = 0; file < files.size(); ++file)
        Drop(rig.folder, QStringLiteral("c%1.xml").arg(file), Commands(CommandsFrom(files.at(file))));
    int saves = 0;
    Platform::SetFaultHookForTests([&saves](Platform::FileOperation operation, const QString &path) {
        saves += operation == Platform::FileOperation::Rename && IsCacheSave(path);
        return false;
    });

    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(saves, 1);
    QCOMPARE(CacheRows::Of(rig.table()), cacheAfter);
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), cacheAfter);
    QCOMPARE(rig.collector->PendingCount(), 0);
    QCOMPARE(rig.memo.lines, withMemo ? QStringList{QString()} : QStringList{});
    QVERIFY(NothingWaits(rig.folder));
}

void CollectorTest::tickWithoutCommandsTouchesNothing_data()
{
    QTest::addColumn<bool>("operatorEditing");
    QTest::newRow("cache at rest") << false;
    QTest::newRow("operator editing a row") << true;
}

// Without commands the tick neither searches nor saves the cache, so an edit
// the operator has begun stays pending.
void CollectorTest::tickWithoutCommandsTouchesNothing()
{
    QFETCH(bool, operatorEditing);
    CollectorRig rig;
    SeedRows(rig.table(), {{QStringLiteral("P1"), QStringLiteral("C")}});
    if (operatorEditing) {
        rig.table().Edit();
        rig.table().FieldByName(QStringLiteral("EVENTO"))->SetAsString(QStringLiteral("L"));
    }
    const TDataSetState state = rig.table().State();

    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(rig.table().State(), state);
    QVERIFY(!QFile::exists(rig.cacheFile()));
    QCOMPARE(rig.memo.lines, QStringList{QString()});
}

void CollectorTest::logLines_data()
{
    QTest::addColumn<QList<QByteArray>>("ticks");  // a null entry: no file on that tick
    QTest::addColumn<QStringList>("lines");

    const QByteArray good = Commands({{"G", "L"}});
    const QByteArray noEvent = XmlPacket({{"ID_COMANDA", "string", 20}}, {CommandFiles::Row{{"N"}}});
    const QString failure = kReadFailure + QStringLiteral("Field 'EVENTO' not found");
    QTest::newRow("nothing to read") << QList<QByteArray>{QByteArray()} << QStringList{QString()};
    QTest::newRow("failure stays until a good read")
        << QList<QByteArray>{noEvent, QByteArray(), QByteArray(), good, QByteArray()}
        << QStringList{failure, failure, failure, QString(), QString()};
    QTest::newRow("empty file after a good one")
        << QList<QByteArray>{good, QByteArray("")}
        << QStringList{QString(), kReadFailure + QStringLiteral("Missing data provider or data packet")};
}

void CollectorTest::logLines()
{
    QFETCH(QList<QByteArray>, ticks);
    QFETCH(QStringList, lines);
    CollectorRig rig;
    for (const QByteArray &file : ticks) {
        if (!file.isNull())
            Drop(rig.folder, QStringLiteral("t.xml"), file);
        rig.collector->ThisOnTimer(nullptr);
    }
    QCOMPARE(rig.memo.lines, lines);
}

// A tab released at the gate is deleted from the cache; a later command file
// for other tabs must not bring it back.
void CollectorTest::releasedTabDoesNotComeBack()
{
    CollectorRig rig;
    TClientDataSet &cache = rig.table();
    Drop(rig.folder, QStringLiteral("1.xml"), Commands({{"T1", "L"}, {"T2", "C"}}));
    rig.collector->ThisOnTimer(nullptr);
    QVERIFY(cache.Locate(QStringLiteral("COD_BARRA"), QStringLiteral("T1"), loCaseInsensitive | loPartialKey));
    cache.Delete();

    Drop(rig.folder, QStringLiteral("2.xml"), Commands({{"T3", "C"}}));
    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(CacheRows::Of(cache), (QStringList{"T3|C", "T2|C"}));
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), (QStringList{"T3|C", "T2|C"}));
}

void CollectorTest::failedSaveLosesNothing_data()
{
    QTest::addColumn<int>("sliceRows");    // 0: the whole file in one save
    QTest::addColumn<int>("failingSave");
    QTest::addColumn<QStringList>("savedAfterFailure");
    QTest::addColumn<QStringList>("nextFile");  // empty: no file on the next tick
    QTest::addColumn<QStringList>("cacheAfter");

    const QStringList allThree{"3|L", "2|C", "1|L"};
    QTest::newRow("first save") << 1 << 1 << QStringList{} << QStringList{} << allThree;
    QTest::newRow("second save") << 1 << 2 << QStringList{"1|L"} << QStringList{} << allThree;
    QTest::newRow("third save") << 1 << 3 << QStringList{"2|C", "1|L"} << QStringList{} << allThree;
    QTest::newRow("next tick brings a newer command")
        << 1 << 2 << QStringList{"1|L"} << QStringList{"2|L", "4|C"} << QStringList{"3|L", "4|C", "2|L", "1|L"};
    QTest::newRow("slice of two, second save") << 2 << 2 << QStringList{"2|C", "1|L"} << QStringList{} << allThree;
    QTest::newRow("whole file, its one save") << 0 << 1 << QStringList{} << QStringList{"3|C"}
                                              << QStringList{"3|C", "2|C", "1|L"};
}

// While data.cds cannot be written the tick stops at the failing save; the
// commands it was to bring stay in the cache and the next tick saves them
// before anything newer, so nothing is lost and order still holds.
void CollectorTest::failedSaveLosesNothing()
{
    QFETCH(int, sliceRows);
    QFETCH(int, failingSave);
    QFETCH(QStringList, savedAfterFailure);
    QFETCH(QStringList, nextFile);
    QFETCH(QStringList, cacheAfter);
    CollectorRig rig;
    rig.collector->SetSliceRowLimit(sliceRows);
    rig.table().SaveToFile(rig.cacheFile(), dfBinary);  // the cache file the program starts with
    Drop(rig.folder, QStringLiteral("a.xml"), Commands({{"1", "L"}, {"2", "C"}, {"3", "L"}}));
    int saves = 0;
    Platform::SetFaultHookForTests([&saves, failingSave](Platform::FileOperation operation, const QString &path) {
        return operation == Platform::FileOperation::Open && IsCacheSave(path) && ++saves == failingSave;
    });

    try {
        rig.collector->ThisOnTimer(nullptr);
        QFAIL("the failed save did not raise");
    } catch (const EFCreateError &error) {
        QVERIFY2(error.Message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(rig.cacheFile())),
                 qPrintable(error.Message()));
    }

    const int posted = sliceRows == 0 ? 3 : std::min(3, failingSave * sliceRows);  // the failing slice's rows too
    QCOMPARE(CacheRows::Of(rig.table()).size(), posted);
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), savedAfterFailure);
    QCOMPARE(rig.collector->PendingCount(), 3 - int(savedAfterFailure.size()));
    QCOMPARE(rig.memo.lines, QStringList{});  // the log step did not run

    Platform::SetFaultHookForTests(nullptr);
    if (!nextFile.isEmpty())
        Drop(rig.folder, QStringLiteral("b.xml"), Commands(CommandsFrom(nextFile)));
    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(rig.collector->PendingCount(), 0);
    QCOMPARE(CacheRows::Of(rig.table()), cacheAfter);
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), cacheAfter);
    QCOMPARE(rig.memo.lines, QStringList{QString()});
    QVERIFY(NothingWaits(rig.folder));
}

void CollectorTest::failuresLoseNothingAndWithholdNothing_data()
{
    QTest::addColumn<bool>("saveFails");  // false: the cache is closed while the commands are applied
    QTest::newRow("save fails again through a restart, then ticks without new files") << true;
    QTest::newRow("applying fails, nothing stopped") << false;
}

// Two ways the intake used to lose or withhold commands. A save of data.cds
// that keeps failing, through a restart, while the log can still be written;
// then space comes back and ticks run with no new command file. And applying
// commands that fails (the cache closed) while nothing stops. Either way
// every command ends in data.cds once, and nothing is withheld or named.
void CollectorTest::failuresLoseNothingAndWithholdNothing()
{
    QFETCH(bool, saveFails);
    CollectorRig rig;
    RecordingJournal journal;
    rig.journal = &journal;
    rig.collector->SetJournal(&journal);
    rig.table().SaveToFile(rig.cacheFile(), dfBinary);
    QStringList expected;
    for (int file = 0; file < 3; ++file) {
        Drop(rig.folder, QStringLiteral("f%1.xml").arg(file), Commands({LongCommand(2 * file), LongCommand(2 * file + 1)}));
        expected << RowOf(2 * file) << RowOf(2 * file + 1);
    }
    if (saveFails) {
        Platform::SetFaultHookForTests([](Platform::FileOperation operation, const QString &path) {
            return operation == Platform::FileOperation::Open && IsCacheSave(path);
        });
        QVERIFY_THROWS_EXCEPTION(EFCreateError, rig.collector->ThisOnTimer(nullptr));
        QCOMPARE(rig.collector->PendingCount(), 6);
        QVERIFY_THROWS_EXCEPTION(EFCreateError, rig.Restart());  // start-up's error box
        Platform::SetFaultHookForTests(nullptr);
    } else {
        rig.table().Close();
        QVERIFY_THROWS_EXCEPTION(Exception, rig.collector->ThisOnTimer(nullptr));
        rig.table().Open();
    }
    // R: data.cds renamed into place; F: its folder flushed; W: the log written.
    QString steps;
    Platform::SetFaultHookForTests([&](Platform::FileOperation operation, const QString &path) {
        if (operation == Platform::FileOperation::Rename && IsCacheSave(path))
            steps += QLatin1Char('R');
        if (operation == Platform::FileOperation::Flush && QDir(path) == QDir(rig.folder.path()))
            steps += QLatin1Char('F');
        if (operation == Platform::FileOperation::Write && QFileInfo(path) == QFileInfo(IntakeLogPath(rig.folder)))
            steps += QLatin1Char('W');
        return false;
    });
    for (int tick = 0; tick < 2; ++tick)
        rig.collector->ThisOnTimer(nullptr);
    QCOMPARE(rig.collector->PendingCount(), 0);
    rig.Restart();
    rig.collector->ThisOnTimer(nullptr);
    Platform::SetFaultHookForTests(nullptr);

    QCOMPARE(Sorted(CacheRows::InFile(rig.cacheFile())), Sorted(expected));
    QCOMPARE(rig.memo.lines, QStringList{QString()});
    QCOMPARE(journal.lines.filter(QStringLiteral("withheld")), QStringList());
    QCOMPARE(journal.lines.size(), 6);
    QVERIFY(NothingWaits(rig.folder));
    QCOMPARE(QFileInfo(IntakeLogPath(rig.folder)).size(), 0);
    // The saves leave their renames unsynced: the log, which could apply
    // them again, is emptied only once the folder holds the last one.
    QVERIFY2(steps.lastIndexOf(QLatin1Char('R')) < steps.lastIndexOf(QLatin1Char('F'))
                 && steps.lastIndexOf(QLatin1Char('F')) < steps.lastIndexOf(QLatin1Char('W')),
             qPrintable(steps));
}

namespace {

enum class Damage { None, LastLineCut, LastLineFlipped, LogDeleted, CacheRestoredByHand, RenamesLost };

}  // namespace

Q_DECLARE_METATYPE(Damage)

void CollectorTest::resumeAfterAStop_data()
{
    QTest::addColumn<int>("sliceRows");
    QTest::addColumn<int>("failingSave");  // counted from 1; the run stops there
    QTest::addColumn<Damage>("damage");

    QTest::newRow("disk full at the first save") << 0 << 1 << Damage::None;
    QTest::newRow("slices of 7, stopped at the fourth") << 7 << 4 << Damage::None;
    QTest::newRow("slices of 7, stopped at the fourth, last line cut") << 7 << 4 << Damage::LastLineCut;
    QTest::newRow("slices of 7, stopped at the fourth, a byte of the last line changed")
        << 7 << 4 << Damage::LastLineFlipped;
    QTest::newRow("slices of 7, stopped at the fourth, log deleted") << 7 << 4 << Damage::LogDeleted;
    QTest::newRow("slices of 7, stopped at the fourth, data.cds restored by hand") << 7 << 4 << Damage::CacheRestoredByHand;
    QTest::newRow("slices of 7, stopped at the fourth, the renames of the three saves lost to a power cut")
        << 7 << 4 << Damage::RenamesLost;
}

// A run stopped by a failed save, as a kill right after the log's record of
// that save leaves it; the log then damaged or not; the program starts again
// on what is on disk and settles before anything else. No command is applied
// twice; what the log cannot tell is decided safely and named.
void CollectorTest::resumeAfterAStop()
{
    QFETCH(int, sliceRows);
    QFETCH(int, failingSave);
    QFETCH(Damage, damage);
    constexpr int kCommands = 40;
    QList<Command> commands;
    for (int index = 0; index < kCommands; ++index)
        commands.append(LongCommand(index));
    CollectorRig rig;
    rig.collector->SetSliceRowLimit(sliceRows);
    rig.table().SaveToFile(rig.cacheFile(), dfBinary);
    Drop(rig.folder, QStringLiteral("a.xml"), Commands(commands));
    int saves = 0;
    QList<QByteArray> cacheBefore;  // data.cds as each save began
    Platform::SetFaultHookForTests([&](Platform::FileOperation operation, const QString &path) {
        if (operation != Platform::FileOperation::Open || !IsCacheSave(path))
            return false;
        QFile cache(rig.cacheFile());
        cacheBefore.append(cache.open(QIODevice::ReadOnly) ? cache.readAll() : QByteArray());
        return ++saves == failingSave;
    });
    QVERIFY_THROWS_EXCEPTION(EFCreateError, rig.collector->ThisOnTimer(nullptr));
    Platform::SetFaultHookForTests(nullptr);
    const int saved = (failingSave - 1) * sliceRows;
    QFile log(IntakeLogPath(rig.folder));
    QVERIFY(log.open(QIODevice::ReadWrite));
    const QByteArray bytes = log.readAll();
    const qsizetype lastLine = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    if (damage == Damage::LastLineCut)
        QVERIFY(log.resize(bytes.size() - 10));
    if (damage == Damage::LastLineFlipped) {
        log.seek(lastLine + 3);
        log.write(QByteArray(1, char(bytes.at(lastLine + 3) ^ 0x04)));
    }
    log.close();
    if (damage == Damage::LogDeleted)
        QVERIFY(log.remove());
    if (damage == Damage::RenamesLost) {
        // The intake's saves leave their renames to a later folder sync.
        QFile cache(rig.cacheFile());
        QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(cache.write(cacheBefore.front()), cacheBefore.front().size());
    }
    if (damage == Damage::CacheRestoredByHand) {
        ReleaseCache restored;
        SeedRows(restored.Table(), {{QStringLiteral("OLD"), QStringLiteral("C")}});
        restored.Table().SaveToFile(rig.cacheFile(), dfBinary);
    }

    rig.Restart();
    rig.collector->ThisOnTimer(nullptr);

    // Without the log, or with data.cds not what any record knows, the
    // commands still owed are in doubt: blocks are applied again (finding
    // the rows they left), releases withheld and named. A data.cds restored
    // by hand lacks what was saved before, as it lacks every earlier command.
    QStringList expected;
    QStringList blocked;
    QStringList released;
    const bool lost = damage == Damage::LogDeleted || damage == Damage::CacheRestoredByHand;
    for (int index = 0; index < kCommands; ++index) {
        const bool release = index % 2 == 1;
        const bool inDoubt = damage == Damage::LogDeleted || (damage == Damage::CacheRestoredByHand && index >= saved);
        if (inDoubt)
            (release ? released : blocked).append(LongCommand(index).first);
        const bool savedBefore = index < saved;
        if (damage == Damage::CacheRestoredByHand ? index >= saved && !release : savedBefore || !inDoubt || !release)
            expected.append(RowOf(index));
    }
    if (damage == Damage::CacheRestoredByHand)
        expected.append(QStringLiteral("OLD|C"));
    QCOMPARE(Sorted(CacheRows::InFile(rig.cacheFile())), Sorted(expected));
    QCOMPARE(rig.memo.lines.filter(kInDoubt), lost ? QStringList{InDoubtLine(blocked, released)} : QStringList{});
    QVERIFY(NothingWaits(rig.folder));
}

void CollectorTest::backlogStoppedMidStepIsAppliedOnce_data()
{
    QTest::addColumn<Platform::FileOperation>("operation");
    QTest::addColumn<QString>("pathEnd");  // empty: data.cds's save
    QTest::addColumn<int>("occurrence");
    QTest::newRow("the log's record of the save") << Platform::FileOperation::Flush << ".log" << 1;
    QTest::newRow("the save") << Platform::FileOperation::Open << "" << 1;
    QTest::newRow("setting the third file aside") << Platform::FileOperation::Rename << "f2.xml" << 1;
    QTest::newRow("removing the second file") << Platform::FileOperation::Delete << "tomado" << 2;
}

// Six small command files make one save. The run stops where a file
// operation fails, as a kill there would leave the disk, and the program
// starts again on it: every command reaches data.cds once, without doubt,
// and the journal has each line once.
void CollectorTest::backlogStoppedMidStepIsAppliedOnce()
{
    QFETCH(Platform::FileOperation, operation);
    QFETCH(QString, pathEnd);
    QFETCH(int, occurrence);
    QStringList expected;
    CollectorRig rig;
    RecordingJournal journal;
    rig.journal = &journal;
    rig.collector->SetJournal(&journal);
    rig.table().SaveToFile(rig.cacheFile(), dfBinary);
    for (int file = 0; file < 6; ++file) {
        Drop(rig.folder, QStringLiteral("f%1.xml").arg(file), Commands({LongCommand(file * 2), LongCommand(file * 2 + 1)}));
        expected << RowOf(file * 2) << RowOf(file * 2 + 1);
    }
    int seen = 0;
    Platform::SetFaultHookForTests([&](Platform::FileOperation happening, const QString &path) {
        const bool matches = happening == operation && (pathEnd.isEmpty() ? IsCacheSave(path) : path.endsWith(pathEnd));
        return matches && ++seen == occurrence;
    });
    try {
        rig.collector->ThisOnTimer(nullptr);
    } catch (const Exception &) {
        // The stop itself: what matters is what it left on disk.
    }
    Platform::SetFaultHookForTests(nullptr);
    QVERIFY(seen >= occurrence);

    rig.Restart();
    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(Sorted(CacheRows::InFile(rig.cacheFile())), Sorted(expected));
    QCOMPARE(rig.memo.lines.filter(kInDoubt), QStringList{});
    QCOMPARE(journal.lines.size(), 12);
    QCOMPARE(journal.lines.removeDuplicates(), 0);
    QVERIFY(NothingWaits(rig.folder));
}

// A file whose setting aside and removal failed stays in the folder under its
// own name; the next passes see it and never apply it again.
void CollectorTest::fileLeftInPlaceIsNotTakenAgain()
{
    CollectorRig rig;
    Drop(rig.folder, QStringLiteral("a.xml"), Commands({LongCommand(1)}));
    Platform::SetFaultHookForTests([](Platform::FileOperation operation, const QString &path) {
        return (operation == Platform::FileOperation::Rename || operation == Platform::FileOperation::Delete)
            && path.endsWith(QStringLiteral("a.xml"));
    });
    rig.collector->ThisOnTimer(nullptr);
    QCOMPARE(EntriesLeft(rig.folder), QStringList{"a.xml"});
    QCOMPARE(rig.memo.lines.filter(QStringLiteral("não pôde ser apagado")).size(), 1);
    rig.collector->ThisOnTimer(nullptr);
    Platform::SetFaultHookForTests(nullptr);
    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{RowOf(1)});
    QVERIFY(NothingWaits(rig.folder));
}

namespace {

enum class Legacy { SettledRecord, RecordMidRange, RangeSavedAlready, RecordLost, BatchUnsaved, BatchSaved };

}  // namespace

Q_DECLARE_METATYPE(Legacy)

void CollectorTest::olderVersionsWorkFileIsAppliedOnce_data()
{
    QTest::addColumn<Legacy>("left");
    QTest::addColumn<QStringList>("cacheAfter");
    QTest::addColumn<QString>("logged");  // the line naming commands in doubt; empty: none

    const QStringList all{"N1|C", "W3|C", "W2|L", "W1|L"};
    QTest::newRow("work file with its claim's record") << Legacy::SettledRecord << all << QString();
    QTest::newRow("stopped before saving W2") << Legacy::RecordMidRange << all << QString();
    QTest::newRow("stopped after saving W2") << Legacy::RangeSavedAlready << all << QString();
    QTest::newRow("its record deleted") << Legacy::RecordLost << QStringList{"N1|C", "W3|C"}
                                        << InDoubtLine({"W3"}, {"W1", "W2"});
    QTest::newRow("a batch whose save was not made") << Legacy::BatchUnsaved << QStringList{"N1|C", "B2|C", "B1|L"}
                                                     << QString();
    QTest::newRow("a batch whose save was made") << Legacy::BatchSaved << QStringList{"N1|C", "B2|C", "B1|L"}
                                                 << QString();
}

// What an older version left at a stop, its work file and its two progress
// slots, is applied once at start-up, deciding as that version did; then the
// work file and the slots are gone.
void CollectorTest::olderVersionsWorkFileIsAppliedOnce()
{
    QFETCH(Legacy, left);
    QFETCH(QStringList, cacheAfter);
    QFETCH(QString, logged);
    CollectorRig rig;
    const QString work = WorkFilePath(rig.folder);
    if (left == Legacy::BatchSaved)
        SeedRows(rig.table(), {{"B2", "C"}, {"B1", "L"}});
    rig.table().SaveToFile(rig.cacheFile(), dfBinary);
    const QByteArray now = IntakeLog::DigestOfFile(rig.cacheFile());
    if (left == Legacy::BatchUnsaved || left == Legacy::BatchSaved) {
        const QByteArray before = left == Legacy::BatchSaved ? QByteArray("older") : now;
        const QByteArray after = left == Legacy::BatchSaved ? now : QByteArray("unsaved");
        rig.folder.write(QStringLiteral("XMLQuiboIntegração.progress.b"),
                         LegacySlot(4, "-", 0, 0, before, after, {{"B1", "L"}, {"B2", "C"}}));
    } else {
        rig.folder.write(QStringLiteral("XMLQuiboIntegração"), Commands({{"W1", "L"}, {"W2", "L"}, {"W3", "C"}}));
        const QByteArray identity = LegacyIdentityOf(work);
        if (left == Legacy::SettledRecord)
            rig.folder.write(QStringLiteral("XMLQuiboIntegração.progress.a"), LegacySlot(1, identity, 0, 0, "settled", "settled"));
        if (left == Legacy::RecordMidRange || left == Legacy::RangeSavedAlready) {
            // W1 is in data.cds; the record was written before the save of W2.
            SeedRows(rig.table(), {{"W1", "L"}});
            rig.table().SaveToFile(rig.cacheFile(), dfBinary);
            const QByteArray withW1 = IntakeLog::DigestOfFile(rig.cacheFile());
            QByteArray withW2 = "never";
            if (left == Legacy::RangeSavedAlready) {
                SeedRows(rig.table(), {{"W2", "L"}});
                rig.table().SaveToFile(rig.cacheFile(), dfBinary);
                withW2 = IntakeLog::DigestOfFile(rig.cacheFile());
            }
            rig.folder.write(QStringLiteral("XMLQuiboIntegração.progress.b"), LegacySlot(2, identity, 1, 2, withW1, withW2));
            rig.folder.write(QStringLiteral("XMLQuiboIntegração.progress.a"), LegacySlot(1, identity, 0, 1, "x", withW1));
        }
    }
    Drop(rig.folder, QStringLiteral("n.xml"), Commands({{"N1", "C"}}));

    rig.Restart();
    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(Sorted(CacheRows::InFile(rig.cacheFile())), Sorted(cacheAfter));
    QCOMPARE(rig.memo.lines.filter(kInDoubt), logged.isEmpty() ? QStringList{} : QStringList{logged});
    QVERIFY(NothingWaits(rig.folder));
    QVERIFY(!QFile::exists(work + QStringLiteral(".progress.a")) && !QFile::exists(work + QStringLiteral(".progress.b")));
}

void CollectorTest::drainsInTurnsOfTheEventLoop_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("rowsPerFile");  // 0: files that are no packet
    QTest::addColumn<bool>("journalFails");  // until the folder is drained, with a log always past its size
    QTest::newRow("a backlog of one-row files") << 120 << 1 << false;
    QTest::newRow("one large file") << 1 << 3000 << false;
    QTest::newRow("a backlog of large files") << 3 << 700 << false;
    QTest::newRow("a flood of files that are no packet") << 120 << 0 << false;
    QTest::newRow("a backlog while the journal cannot be written") << 40 << 3 << true;
}

// Driven by its timer with turns that end after every step, the collector
// leaves the event loop free between steps, whether they apply commands or
// set files aside, and every command still reaches data.cds, and the
// journal, exactly once.
void CollectorTest::drainsInTurnsOfTheEventLoop()
{
    QFETCH(int, files);
    QFETCH(int, rowsPerFile);
    QFETCH(bool, journalFails);
    CollectorRig rig;
    RecordingJournal journal;
    journal.flushes = !journalFails;
    rig.collector->SetJournal(&journal);
    rig.collector->SetTurnBudgetMs(0);
    if (journalFails)
        rig.collector->SetLogBytesKept(1);
    QStringList expected;
    for (int file = 0; file < files; ++file) {
        QList<Command> commands;
        for (int row = 0; row < rowsPerFile; ++row) {
            const int index = file * rowsPerFile + row;
            commands.append({QStringLiteral("T%1").arg(index, 6, 10, QLatin1Char('0')), index % 3 ? "C" : "L"});
            expected.append(commands.last().first + QLatin1Char('|') + commands.last().second);
        }
        Drop(rig.folder, QStringLiteral("f%1.xml").arg(file, 4, 10, QLatin1Char('0')),
             rowsPerFile > 0 ? Commands(commands) : QByteArray("no packet"));
    }
    int turnsWhileDraining = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&] {
        const int applied = rig.table().RecordCount();
        const int left = int(EntriesLeft(rig.folder).size());
        turnsWhileDraining += (applied > 0 && applied < files * rowsPerFile) || (left > 0 && left < files);
    });
    probe.start(0);
    rig.collector->get_Timmer()->start();

    QTRY_VERIFY_WITH_TIMEOUT(EntriesLeft(rig.folder).isEmpty(), 120000);
    QVERIFY(turnsWhileDraining > 0);
    if (journalFails) {
        // The log keeps what the journal lacks until the journal works again.
        QVERIFY(QFileInfo(IntakeLogPath(rig.folder)).size() > 0);
        journal.flushes = true;
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(IntakeLogPath(rig.folder)).size(), 0, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(journal.lines.filter(QStringLiteral("applied")).size(), expected.size(), 10000);
    QCOMPARE(journal.lines.removeDuplicates(), 0);
    if (rowsPerFile > 0)
        QCOMPARE(Sorted(CacheRows::InFile(rig.cacheFile())), Sorted(expected));
    QCOMPARE(rig.collector->PendingCount(), 0);
    QCOMPARE(QDir(rig.folder.file(QStringLiteral("XMLRecusados"))).entryList(QDir::Files).size(), rowsPerFile ? 0 : files);
}

// Turns that end after every step, with a tick due on every pass of the
// event loop: between two keys at the gate, each queued as the one before is
// handled, one turn runs at most, so one file is applied at most. A tick that
// comes while a continuation waits is that continuation's turn, not another.
void CollectorTest::aKeyWaitsForOneTurnAtMost()
{
    constexpr int kFiles = 40;
    CollectorRig rig;
    rig.collector->SetTurnBudgetMs(0);
    for (int file = 0; file < kFiles; ++file)
        Drop(rig.folder, QStringLiteral("f%1.xml").arg(file, 4, 10, QLatin1Char('0')),
             Commands({{QStringLiteral("T%1").arg(file), "C"}}));
    QObject gate;
    int rowsBefore = 0;
    int mostRowsBetweenKeys = 0;
    std::function<void()> key = [&] {
        const int rows = rig.table().RecordCount();
        mostRowsBetweenKeys = std::max(mostRowsBetweenKeys, rows - rowsBefore);
        rowsBefore = rows;
        if (rows < kFiles)
            QMetaObject::invokeMethod(&gate, key, Qt::QueuedConnection);
    };
    rig.collector->get_Timmer()->setInterval(0);
    rig.collector->get_Timmer()->start();
    QMetaObject::invokeMethod(&gate, key, Qt::QueuedConnection);

    QTRY_COMPARE_WITH_TIMEOUT(rowsBefore, kFiles, 20000);
    QCOMPARE(mostRowsBetweenKeys, 1);
}

// Without a cache to apply them to, command files stay where they are.
void CollectorTest::withoutCacheNothingIsTaken()
{
    CollectorRig rig;
    rig.collector->SetFonte_Dados(nullptr);
    Drop(rig.folder, QStringLiteral("a.xml"), Commands({{"A", "L"}}));

    QVERIFY_THROWS_EXCEPTION(Exception, rig.collector->ThisOnTimer(nullptr));
    QCOMPARE(EntriesLeft(rig.folder), QStringList{"a.xml"});

    rig.collector->SetFonte_Dados(&rig.table());
    rig.collector->ThisOnTimer(nullptr);
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"A|L"});
}

void CollectorTest::timerTicksOnlyOnceEnabled()
{
    CollectorRig rig;
    Drop(rig.folder, QStringLiteral("a.xml"), Commands({{"A", "L"}}));

    QTest::qWait(1300);
    QCOMPARE(rig.memo.lines, QStringList{});
    QCOMPARE(EntriesLeft(rig.folder), QStringList{"a.xml"});

    rig.collector->get_Timmer()->start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.memo.lines.size(), 1, 5000);
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"A|L"});
    QCOMPARE(EntriesLeft(rig.folder), QStringList{});
}

// The failing tick's report stays open, as its error box would, through
// several more failing ticks; the disk then recovers while it is still open.
void CollectorTest::failingTickIsReportedOnceAndTicksGoOnUnderItsBox()
{
    CollectorRig rig;
    QStringList reported;
    QList<HandlerGuard::Source> sources;
    QStringList states;
    bool appliedUnderTheBox = false;
    rig.collector->SetIntakeStateHandler([&](const std::exception_ptr &failure) {
        states.append(failure ? HandlerGuard::MessageOf(failure) : QString());
    });
    HandlerGuard::SetReporter([&](const QString &message, HandlerGuard::Source source) {
        reported.append(message);
        sources.append(source);
        if (reported.size() > 1)
            return;
        QTest::qWait(2500);
        Platform::SetFaultHookForTests(nullptr);
        appliedUnderTheBox = QTest::qWaitFor(
            [&] { return rig.collector->PendingCount() == 0 && EntriesLeft(rig.folder).isEmpty(); }, 5000);
    });
    Platform::SetFaultHookForTests([](Platform::FileOperation operation, const QString &path) {
        return operation == Platform::FileOperation::Open && IsCacheSave(path);
    });
    Drop(rig.folder, QStringLiteral("a.xml"), Commands({{"A", "L"}}));
    rig.collector->get_Timmer()->start();

    QTRY_VERIFY_WITH_TIMEOUT(appliedUnderTheBox, 15000);
    QCOMPARE(reported.size(), 1);
    QVERIFY(reported.first().startsWith(QStringLiteral("Cannot create file \"%1\".").arg(rig.cacheFile())));
    QCOMPARE(sources.first(), HandlerGuard::Source::Tick);
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.first(), reported.first());
    QCOMPARE(states.last(), QString());
    QVERIFY(rig.collector->get_Timmer()->isActive());
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"A|L"});
}

QTEST_MAIN(CollectorTest)
#include "test_collector.moc"
