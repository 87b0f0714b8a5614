// The real program, run from a folder of its own, takes a command file, and
// resumes a work file that a stopped run left.
#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"
#include "cache/ReleaseCache.h"
#include "intake/uThreadsXML.h"
#include "tests/support/CacheRows.h"
#include "tests/support/CommandFiles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef EMULADOR_EXECUTABLE
#error "EMULADOR_EXECUTABLE must name the built program"
#endif

using namespace Catraca;

namespace {

// Starts a copy of the program in the folder, from another working folder.
void Start(QProcess &program, const QString &programFolder, const QString &workingFolder,
           QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    const QString executable = QDir(programFolder).filePath(QFileInfo(QStringLiteral(EMULADOR_EXECUTABLE)).fileName());
    if (!QFileInfo::exists(executable))
        QVERIFY(QFile::copy(QStringLiteral(EMULADOR_EXECUTABLE), executable));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingFolder);
    program.setProcessChannelMode(channels);
    program.start(executable, {});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
}

// Every file under the folder, by its path inside it, with its bytes.
QMap<QString, QByteArray> FilesUnder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path),
                     entries.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

// The folder once nothing in it has changed for half a second.
QMap<QString, QByteArray> SettledFilesUnder(const QString &folder)
{
    QMap<QString, QByteArray> before = FilesUnder(folder);
    for (int tries = 0; tries < 40; ++tries) {
        QTest::qWait(500);
        QMap<QString, QByteArray> now = FilesUnder(folder);
        if (now == before)
            return now;
        before = std::move(now);
    }
    return before;
}

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void commandFileReachesDataCds();
    void resumesAStoppedWorkFile_data();
    void resumesAStoppedWorkFile();
    void oneCopyPerFolderAndNoneLeftBlockedByAKill();
};

void TestEndToEnd::commandFileReachesDataCds()
{
    QTemporaryDir programFolder;
    QTemporaryDir elsewhere;  // the working folder must not matter
    QVERIFY(programFolder.isValid() && elsewhere.isValid());
    const QString cacheFile = programFolder.filePath(QStringLiteral("data.cds"));
    {
        QFile empty(cacheFile);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(programFolder.path()).mkdir(QStringLiteral("XML")));

    QProcess program;
    Start(program, programFolder.path(), elsewhere.path());

    // Written under another name and renamed in, as a well-behaved sender does.
    const QString staging = programFolder.filePath(QStringLiteral("staging.tmp"));
    {
        QFile command(staging);
        QVERIFY(command.open(QIODevice::WriteOnly));
        command.write(CommandFiles::Commands({{QStringLiteral("0001"), QStringLiteral("L")},
                                              {QStringLiteral("0002"), QStringLiteral("C")}}));
    }
    QVERIFY(QFile::rename(staging, programFolder.filePath(QStringLiteral("XML/comanda.xml"))));

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cacheFile).size() > 0 && CacheRows::InFile(cacheFile).size() == 2, 10000);
    QCOMPARE(CacheRows::InFile(cacheFile).size(), 2);
    QVERIFY(CacheRows::InFile(cacheFile).contains(QStringLiteral("0001|L")));
    QVERIFY(CacheRows::InFile(cacheFile).contains(QStringLiteral("0002|C")));
    QVERIFY(QDir(programFolder.filePath(QStringLiteral("XML"))).isEmpty());
    QCOMPARE(program.state(), QProcess::Running);

    program.kill();
    QVERIFY(program.waitForFinished(10000));
}

void TestEndToEnd::resumesAStoppedWorkFile_data()
{
    QTest::addColumn<int>("sliceRows");    // commands per save of the stopped run
    QTest::addColumn<int>("failingSave");  // counted from 1: the run stops while saving that slice
    QTest::addColumn<int>("cutBy");        // bytes cut off the end of the intake log
    QTest::newRow("disk full while saving the whole file") << 0 << 1 << 0;
    QTest::newRow("stopped 35 commands in, last record cut short") << 7 << 6 << 20;
}

// A run of 300 commands stops as a kill right after the intake log's record
// of a save leaves it; the real program then starts on that folder. Every
// barcode is longer than the column, so a command applied twice would leave
// a second row.
void TestEndToEnd::resumesAStoppedWorkFile()
{
    QFETCH(int, sliceRows);
    QFETCH(int, failingSave);
    QFETCH(int, cutBy);
    ProgramFolderFixture folder;
    QTemporaryDir elsewhere;
    QList<CommandFiles::Command> commands;
    QStringList expected;
    for (int index = 0; index < 300; ++index) {
        const QString barcode = QStringLiteral("%1-TAB").arg(index, 10, 10, QLatin1Char('0'));
        const QString event = index % 2 ? QStringLiteral("L") : QStringLiteral("C");
        commands.append({barcode, event});
        expected.append(barcode.left(10) + QLatin1Char('|') + event);
    }
    CacheRows::Write(folder, {});
    {
        ReleaseCache cache;
        cache.Table().LoadFromFile(folder.file(QStringLiteral("data.cds")));
        ProcessoXML stopped;
        stopped.SetSliceRowLimit(sliceRows);
        stopped.SetFonte_Dados(&cache.Table());
        stopped.IniciarColeta();
        CommandFiles::Drop(folder, QStringLiteral("a.xml"), CommandFiles::Commands(commands));
        int saves = 0;
        Platform::SetFaultHookForTests([&saves, failingSave](Platform::FileOperation operation, const QString &path) {
            return operation == Platform::FileOperation::Open
                && QFileInfo(path).fileName().startsWith(QStringLiteral(".data.cds.")) && ++saves == failingSave;
        });
        QVERIFY_THROWS_EXCEPTION(Exception, stopped.ThisOnTimer(nullptr));
        Platform::SetFaultHookForTests(nullptr);
    }
    const QString log = CommandFiles::IntakeLogPath(folder);
    QFile logFile(log);
    QVERIFY(logFile.size() > cutBy && logFile.resize(logFile.size() - cutBy));

    QProcess program;
    Start(program, folder.path(), elsewhere.path());
    QTRY_VERIFY_WITH_TIMEOUT(CommandFiles::EntriesLeft(folder).isEmpty() && QFileInfo(log).size() == 0, 60000);
    QStringList rows = CacheRows::InFile(folder.file(QStringLiteral("data.cds")));
    rows.sort();
    expected.sort();
    QCOMPARE(rows, expected);
    program.kill();
    QVERIFY(program.waitForFinished(10000));
}

// A second copy on the folder of a running one says so and ends at once,
// leaving every file as it was; once the first is killed, the next copy runs.
void TestEndToEnd::oneCopyPerFolderAndNoneLeftBlockedByAKill()
{
    ProgramFolderFixture folder;
    QTemporaryDir elsewhere;
    CacheRows::Write(folder, {"0001|C"});
    const QString cacheFile = folder.file(QStringLiteral("data.cds"));
    const auto applies = [&](const QString &barcode) {
        CommandFiles::Drop(folder, barcode + QStringLiteral(".xml"), CommandFiles::Commands({{barcode, "L"}}));
        QTRY_VERIFY_WITH_TIMEOUT(CacheRows::InFile(cacheFile).contains(barcode + QStringLiteral("|L")), 10000);
    };

    QProcess first;
    Start(first, folder.path(), elsewhere.path());
    applies(QStringLiteral("0002"));  // the first copy runs: it has the folder's lock by now
    const QMap<QString, QByteArray> before = SettledFilesUnder(folder.path());
    QVERIFY(before.contains(QStringLiteral("Emulador.lock")));

    QProcess second;
    Start(second, folder.path(), elsewhere.path(), QProcess::SeparateChannels);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 3);
    // Windows ends each line there with a carriage return too.
    const QString said = QString::fromUtf8(second.readAllStandardError()).remove(QLatin1Char('\r'));
    QVERIFY2(said.contains(QStringLiteral("Outro Emulador já está em execução nesta pasta:\n%1\n").arg(folder.path())),
             qPrintable(said));
    QCOMPARE(FilesUnder(folder.path()), before);
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();  // SIGKILL: the copy has no chance to let go of anything itself
    QVERIFY(first.waitForFinished(10000));
    QProcess next;
    Start(next, folder.path(), elsewhere.path());
    applies(QStringLiteral("0003"));
    QCOMPARE(next.state(), QProcess::Running);
    next.kill();
    QVERIFY(next.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
