// Start-up of the main window and the error box every failure ends in.
#include "app/Colors.h"
#include "app/ErrorBox.h"
#include "app/MemoLines.h"
#include "app/OneCopyPerFolder.h"
#include "app/StatusNotice.h"
#include "app/SystemErrorWords.h"
#include "app/TShape.h"
#include "app/uEmulador.h"
#include "cache/base/Exceptions.h"
#include "cache/base/HandlerGuard.h"
#include "cache/base/Platform.h"
#include "cache/ReleaseCache.h"
#include "intake/uThreadsXML.h"
#include "tests/support/CacheRows.h"
#include "tests/support/Child.h"
#include "tests/support/CommandFiles.h"
#include "tests/support/ModalBoxCatcher.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

using namespace Catraca;

namespace {

// Each kind is one state of data.cds that LayOut puts in the program folder; Missing leaves no
// file at all.
enum class CacheFile { Valid, ZeroBytes, Missing, Corrupt, MissingColumn, TypeMismatch };

// Field definitions used to build packets: MissingColumn leaves out EVENTO, and TypeMismatch
// declares COD_BARRA as i4 instead of a string of width 10.
const QString AutoIncId = QStringLiteral(R"(<FIELD attrname="ID" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)");
const QString CodBarra = QStringLiteral(R"(<FIELD attrname="COD_BARRA" fieldtype="string" WIDTH="10"/>)");
const QString Evento = QStringLiteral(R"(<FIELD attrname="EVENTO" fieldtype="string" WIDTH="1"/>)");
const QString IntegerCodBarra = QStringLiteral(R"(<FIELD attrname="COD_BARRA" fieldtype="i4"/>)");

// Wraps the given field list in a packet with no rows and AUTOINCVALUE 1, encoded as Latin-1
// bytes.
QByteArray CachePacketWithFields(const QString &fields)
{
    return (QStringLiteral(R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)")
            + fields + QStringLiteral(R"(</FIELDS><PARAMS AUTOINCVALUE="1"/></METADATA><ROWDATA></ROWDATA></DATAPACKET>)"))
        .toLatin1();
}

void LayOut(const ProgramFolderFixture &folder, CacheFile kind)
{
    switch (kind) {
    case CacheFile::Valid:
        // Rows are written as "code|event", the same form CacheRows::Of returns, so startUp can
        // compare them directly.
        CacheRows::Write(folder, {"0001|L", "0002|C"});
        break;
    case CacheFile::ZeroBytes:
        // A zero-byte file, which startUp expects to load with no rows and no box.
        folder.write(QStringLiteral("data.cds"), {});
        break;
    case CacheFile::Missing:
        break;
    case CacheFile::Corrupt:
        // Starts with the same four bytes that zeroByteCacheAppliesCommandFiles expects at the
        // head of a saved cache, followed by text that is no packet.
        folder.write(QStringLiteral("data.cds"), QByteArrayLiteral("\x96\x19\xE0\xBD\x01\x00garbage that is no packet"));
        break;
    case CacheFile::MissingColumn:
        folder.write(QStringLiteral("data.cds"), CachePacketWithFields(AutoIncId + CodBarra));
        break;
    case CacheFile::TypeMismatch:
        folder.write(QStringLiteral("data.cds"), CachePacketWithFields(AutoIncId + IntegerCodBarra + Evento));
        break;
    }
}

// The message a fresh release cache gives for the file, for errors whose
// text comes from the packet engine.
QString LoadErrorOf(const QString &path)
{
    // A separate cache reads the file so that startUp can compare the box with the engine's own
    // text instead of a fixed string.
    ReleaseCache probe;
    try {
        probe.Table().Close();
        probe.Table().LoadFromFile(path);
    } catch (const Exception &error) {
        return error.Message();
    }
    // An empty result means the file loaded; startUp's check on the Corrupt case then fails.
    return {};
}

// Marked noreturn so that lambdas can end in a throw of the program's Exception type.
[[noreturn]] void Raise(const QString &message)
{
    throw Exception(message);
}

// Run as `test_main_window --save-window-picture <file>`, the test program
// only saves a picture of a fresh window, at the scale its environment sets.
const QString SavePictureMode = QStringLiteral("--save-window-picture");

// Runs in a child process started by framesShowEveryEdgeAtEveryScale. The zero-byte cache makes
// the window load without a box. It exits with 2 if the window is never exposed, 3 if the PNG
// cannot be saved, and 0 otherwise.
int SaveWindowPicture(const QString &file)
{
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    return window.grab().save(file, "PNG") ? 0 : 3;
}

// The edges of `area` (screen pixels) along which no unbroken line of the
// colour runs, within a pixel of where the edge should be.
QStringList EdgesMissing(const QImage &picture, const QRect &area, const QColor &colour)
{
    // True only if each of the length pixels, from `from` stepping by `step`, has exactly the
    // wanted colour.
    const auto lineShows = [&](QPoint from, QPoint step, int length) {
        for (int index = 0; index < length; ++index)
            if (picture.pixelColor(from + step * index).rgb() != colour.rgb())
                return false;
        return true;
    };
    struct Edge {
        const char *name;
        QPoint start;   // first pixel of the line, the corners left out
        QPoint step;    // along the edge
        QPoint across;  // to the next line inwards
        int length;
    };
    // Two pixels are left out at each end, so the corners do not count. For an area 115 wide, 111
    // pixels are checked, from left+2 to left+112.
    const int width = area.width() - 4;
    const int height = area.height() - 4;
    // QRect's bottomLeft and topRight give the last row and column inside the area, so every edge
    // starts on the area's outermost pixels, and `across` points inwards.
    const Edge edges[] = {{"top", area.topLeft() + QPoint(2, 0), {1, 0}, {0, 1}, width},
                          {"bottom", area.bottomLeft() + QPoint(2, 0), {1, 0}, {0, -1}, width},
                          {"left", area.topLeft() + QPoint(0, 2), {0, 1}, {1, 0}, height},
                          {"right", area.topRight() + QPoint(0, 2), {0, 1}, {-1, 0}, height}};
    QStringList missing;
    for (const Edge &edge : edges) {
        bool shows = false;
        // Tries the line one pixel outside, on, and one pixel inside the edge, and stops at the
        // first match, so a frame that rounding moved by one pixel still counts.
        for (int offset = -1; offset <= 1 && !shows; ++offset)
            shows = lineShows(edge.start + edge.across * offset, edge.step, edge.length);
        if (!shows)
            missing.append(QString::fromLatin1(edge.name));
    }
    return missing;
}

}  // namespace

// Registers the enum and exception_ptr as metatypes so that the data tables can carry them through
// QFETCH.
Q_DECLARE_METATYPE(CacheFile)
Q_DECLARE_METATYPE(std::exception_ptr)

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Installs the error box once before any test, since several tests below expect a failure
    // under HandlerGuard to end in a caught box.
    void initTestCase();

    void boxText_data();
    void boxText();
    void applicationTitle_data();
    void applicationTitle();
    void errorBoxShowsMessageTitleStopIconAndOk();
    void tickErrorsDoNotPileUpBoxes();

    void startUp_data();
    void startUp();
    void zeroByteCacheAppliesCommandFiles();
    void leftoverWorkFileAtStartUp_data();
    void leftoverWorkFileAtStartUp();

    void controlsSitWhereTheLayoutPutsThem_data();
    void controlsSitWhereTheLayoutPutsThem();
    void windowTextsAndFreshState();
    void windowCannotBeResizedMinimisedOrMaximised();
    void tabMovesThroughTheFirstPage_data();
    void tabMovesThroughTheFirstPage();
    void framesShowEveryEdgeAtEveryScale_data();
    void framesShowEveryEdgeAtEveryScale();
    void statusNoticesShowWholeOrShortenedWithTooltip_data();
    void statusNoticesShowWholeOrShortenedWithTooltip();
    void intakeRecoveryNoticeGoesAfterAMinute();
    void systemErrorsInTheOperatorsWords_data();
    void systemErrorsInTheOperatorsWords();
    void failuresInTheOperatorsWords_data();
    void failuresInTheOperatorsWords();
    void oneCopyPerFolder_data();
    void oneCopyPerFolder();
};

void TestMainWindow::initTestCase()
{
    ErrorBox::Install();
}

// From the rows: a full stop is added only when the last character sorts after '.' (0x2E). '/' is
// 0x2F, so "path/" becomes "path/."; a blank (0x20), '!', '"', '-' or a line break keeps the text
// as it is, and so does '.' itself. An empty message stays empty.
void TestMainWindow::boxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets a full stop") << "Field 'X' not found" << "Field 'X' not found.";
    QTest::newRow("full stop stays single") << "Done." << "Done.";
    QTest::newRow("blank sorts before the stop") << "Ends in a blank " << "Ends in a blank ";
    QTest::newRow("hyphen sorts before the stop") << "a-" << "a-";
    QTest::newRow("exclamation sorts before the stop") << "Stop!" << "Stop!";
    QTest::newRow("slash sorts after the stop") << "path/" << "path/.";
    QTest::newRow("digit") << "code 13" << "code 13.";
    QTest::newRow("double quote sorts before the stop") << "Cannot open file \"x\"" << "Cannot open file \"x\"";
    QTest::newRow("accented letter") << QStringLiteral("não") << QStringLiteral("não.");
    QTest::newRow("line break sorts before the stop") << "two\nlines\n" << "two\nlines\n";
    QTest::newRow("empty message stays empty") << "" << "";
}

void TestMainWindow::boxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBox::BoxText(message), shown);
}

// The title is the file name without its folder, cut at its first dot, with the first letter kept
// and the rest in lower case. "EMULADOR.EXE" gives "Emulador", and "emULADOR" gives "emulador".
void TestMainWindow::applicationTitle_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain name") << "/opt/gate/Emulador" << "Emulador";
    QTest::newRow("upper case with extension") << "C:\\Gate\\EMULADOR.EXE" << "Emulador";
    QTest::newRow("dot in the folder does not count") << "/opt/gate.v1.0/Emulador" << "Emulador";
    QTest::newRow("cut at the first dot of the name") << "/opt/emu.lador.exe" << "emu";
    QTest::newRow("first letter kept as it is") << "/x/emULADOR" << "emulador";
    QTest::newRow("accented upper case") << QStringLiteral("/x/ÉMULAÇÃO.bin") << QStringLiteral("Émulação");
    QTest::newRow("single letter") << "/x/E.exe" << "E";
}

void TestMainWindow::applicationTitle()
{
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(ErrorBox::ApplicationTitle(executable), title);
}

void TestMainWindow::errorBoxShowsMessageTitleStopIconAndOk()
{
    ModalBoxCatcher catcher;
    // With no source given, the failure is handled as one from a key or other handler, so a box is
    // shown.
    HandlerGuard::Run([] { Raise(QStringLiteral("Cannot <b>open</b> it")); });
    QCOMPARE(catcher.caught().size(), 1);
    const CaughtModal &box = catcher.caught().first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, ErrorBox::ApplicationTitle(QCoreApplication::applicationFilePath()));
    // The test program's own name becomes the title.
    QCOMPARE(box.title, QStringLiteral("test_main_window"));
    QCOMPARE(box.text, QStringLiteral("Cannot <b>open</b> it."));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QCOMPARE(box.standardButtons, int(QMessageBox::Ok));
    QVERIFY(!box.window);  // the box is gone once OK was pressed
}

// While a tick's box is open, further tick failures show no box but log a warning. A failure from
// another source still gets its own box.
void TestMainWindow::tickErrorsDoNotPileUpBoxes()
{
    int ticksRun = 0;
    const auto failingTick = [&ticksRun] {
        ++ticksRun;
        Raise(QStringLiteral("Cannot create file \"data.cds\". Disk full"));
    };
    ModalBoxCatcher catcher;
    // The inspector runs while a box is being shown. Checking for exactly one caught box keeps the
    // nested key failure's box from running the block again.
    catcher.setInspector([&](QWidget *) {
        if (catcher.caught().size() != 1)
            return;
        // While the first tick's box is open: two more failing ticks, then
        // a failing key handler, which must still be shown.
        HandlerGuard::Run(failingTick, HandlerGuard::Source::Tick);
        HandlerGuard::Run(failingTick, HandlerGuard::Source::Tick);
        HandlerGuard::Run([] { Raise(QStringLiteral("key failed")); });
    });
    // Two warnings are expected, one for each nested tick, carrying the boxed text with its full
    // stop; QTest fails the test if they do not arrive.
    QTest::ignoreMessage(QtWarningMsg, "Cannot create file \"data.cds\". Disk full.");
    QTest::ignoreMessage(QtWarningMsg, "Cannot create file \"data.cds\". Disk full.");
    HandlerGuard::Run(failingTick, HandlerGuard::Source::Tick);

    // Three ticks: the outer one and the two run while its box was open.
    QCOMPARE(ticksRun, 3);
    QCOMPARE(catcher.caught().size(), 2);
    QCOMPARE(catcher.caught().at(0).text, QStringLiteral("Cannot create file \"data.cds\". Disk full."));
    QCOMPARE(catcher.caught().at(1).text, QStringLiteral("key failed."));

    // Once the tick's box is closed, the next failing tick shows one again.
    catcher.setInspector({});
    // With the inspector cleared, the tick's box is closed, so this failing tick may show a box
    // again.
    HandlerGuard::Run(failingTick, HandlerGuard::Source::Tick);
    QCOMPARE(catcher.caught().size(), 3);
}

// failsToLoad says whether start-up must show one box; rows is what the cache holds afterwards. A
// zero-byte file counts as a valid empty cache.
void TestMainWindow::startUp_data()
{
    QTest::addColumn<CacheFile>("kind");
    QTest::addColumn<bool>("failsToLoad");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("valid file") << CacheFile::Valid << false << QStringList{"0001|L", "0002|C"};
    QTest::newRow("zero bytes") << CacheFile::ZeroBytes << false << QStringList{};
    QTest::newRow("missing") << CacheFile::Missing << true << QStringList{};
    QTest::newRow("corrupt") << CacheFile::Corrupt << true << QStringList{};
    QTest::newRow("missing column") << CacheFile::MissingColumn << true << QStringList{};
    QTest::newRow("column of another kind") << CacheFile::TypeMismatch << true << QStringList{};
}

void TestMainWindow::startUp()
{
    QFETCH(CacheFile, kind);
    QFETCH(bool, failsToLoad);
    QFETCH(QStringList, rows);

    ProgramFolderFixture folder;
    LayOut(folder, kind);
    const QString cacheFile = folder.file(QStringLiteral("data.cds"));
    // The state before start-up is recorded so the end can prove that neither start-up nor
    // destruction touched data.cds.
    const bool existedBefore = QFileInfo::exists(cacheFile);
    const QByteArray bytesBefore = folder.read(QStringLiteral("data.cds"));

    QString expectedBox;
    switch (kind) {
    case CacheFile::Missing:
        // The missing-file text is built from the platform's ENOENT text, with the full stop that
        // BoxText adds.
        expectedBox = QStringLiteral("Cannot open file \"%1\". %2.").arg(cacheFile, Platform::SystemErrorText(ENOENT));
        break;
    case CacheFile::MissingColumn:
        expectedBox = QStringLiteral("cdsEmulador: Field 'EVENTO' not found.");
        break;
    case CacheFile::TypeMismatch:
        expectedBox = QStringLiteral("cdsEmulador: Type mismatch for field 'COD_BARRA', expecting: String actual: Integer.");
        break;
    // The engine's text for the corrupt file goes through BoxText, so the full-stop rule applies
    // to it as well.
    case CacheFile::Corrupt: {
        const QString engineText = LoadErrorOf(cacheFile);
        QVERIFY(!engineText.isEmpty());
        expectedBox = ErrorBox::BoxText(engineText);
        break;
    }
    default:
        break;
    }

    ModalBoxCatcher catcher;
    // The catcher must exist before construction, since a failed load shows its box inside the
    // constructor, before the window is shown.
    auto window = std::make_unique<T_FrmEmulador>();
    if (failsToLoad) {
        QCOMPARE(catcher.caught().size(), 1);
        const CaughtModal &box = catcher.caught().first();
        QCOMPARE(box.text, expectedBox);
        QCOMPARE(box.title, ErrorBox::ApplicationTitle());
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QVERIFY2(box.otherVisibleWindows.isEmpty(), "the box comes before the window");
    } else {
        QCOMPARE(catcher.caught().size(), 0);
    }

    QCOMPARE(window->Path(), cacheFile);
    QCOMPARE(window->cdsEmulador.Active(), !failsToLoad);
    QCOMPARE(CacheRows::Of(window->cdsEmulador), rows);
    const QLineEdit *pathBox = Child<QLineEdit>(window.get(), "editPathXML");
    // The path box holds the program folder plus "XML" and a separator after a good load, and
    // stays empty after a failed one.
    QCOMPARE(pathBox->text(),
             failsToLoad ? QString() : folder.path() + QStringLiteral("XML") + Platform::PathSeparator());
#ifdef Q_OS_WIN
    QVERIFY2(!pathBox->text().contains(QLatin1Char('/')), qPrintable(pathBox->text()));
#endif
    // The collector exists only after a good load. It ticks every 1000 ms on the window's own
    // cache and reads from the folder the path box shows.
    QCOMPARE(window->Collector() != nullptr, !failsToLoad);
    if (window->Collector()) {
        QVERIFY(window->Collector()->get_Timmer()->isActive());
        QCOMPARE(window->Collector()->get_Timmer()->interval(), 1000);
        QCOMPARE(window->Collector()->Fonte_Dados(), &window->cdsEmulador);
        QCOMPARE(window->Collector()->PathXML(), pathBox->text());
    }

    // The window still opens after a failed load.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Focus starts on the barcode box, ready for a scan.
    QCOMPARE(window->focusWidget(), Child<QLineEdit>(window.get(), "_editCodigoBarra"));
    // The window is destroyed here so that the checks below also cover what happens at exit.
    window.reset();

    // Nothing is created or written, neither at start-up nor at exit.
    QCOMPARE(QFileInfo::exists(cacheFile), existedBefore);
    QCOMPARE(folder.read(QStringLiteral("data.cds")), bytesBefore);
    // Start-up must not create the XML folder.
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("XML"))));
}

void TestMainWindow::leftoverWorkFileAtStartUp_data()
{
    QTest::addColumn<CacheFile>("kind");
    QTest::newRow("cache loads") << CacheFile::Valid;
    QTest::newRow("cache fails to load") << CacheFile::Missing;
}

// The disk filled while a command file was being saved, and the program was
// killed. At the restart the operator scans that tab before the first tick:
// the intake log must be settled by then, so the release goes through and no
// command is lost. When data.cds does not load, the log and the command file
// stay as they are.
void TestMainWindow::leftoverWorkFileAtStartUp()
{
    QFETCH(CacheFile, kind);
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::Valid);
    // 14 characters against a column 10 wide, so only "0000000007" is kept, which is what is
    // scanned below.
    const QString released = QStringLiteral("0000000007-TAB");  // longer than the column
    const QString blocked = QStringLiteral("0000000008-TAB");
    {
        // The first run happens in its own scope: the cache is loaded, collection starts, a.xml is
        // dropped, and the hook fails every open of a file whose name starts with ".data.cds.".
        // The tick throws, and leaving the scope drops everything, much as if the program had been
        // killed.
        ReleaseCache cache;
        cache.Table().LoadFromFile(folder.file(QStringLiteral("data.cds")));
        ProcessoXML stopped;
        stopped.SetFonte_Dados(&cache.Table());
        stopped.IniciarColeta();
        CommandFiles::Drop(folder, QStringLiteral("a.xml"), CommandFiles::Commands({{released, QStringLiteral("L")},
                                                                                    {blocked, QStringLiteral("C")}}));
        Platform::SetFaultHookForTests([](Platform::FileOperation operation, const QString &path) {
            return operation == Platform::FileOperation::Open && QFileInfo(path).fileName().startsWith(QStringLiteral(".data.cds."));
        });
        // The tick is called directly, so the test does not wait for the timer.
        QVERIFY_THROWS_EXCEPTION(Exception, stopped.ThisOnTimer(nullptr));
        Platform::SetFaultHookForTests(nullptr);
    }
    const QString log = CommandFiles::IntakeLogPath(folder);
    const QByteArray logBytes = folder.read(QFileInfo(log).fileName());
    // The failed tick must have left a non-empty intake log for the restart to settle.
    QVERIFY(!logBytes.isEmpty());
    // Only in the failing case is data.cds removed, after the log exists, so the restart cannot
    // load it.
    if (kind == CacheFile::Missing)
        QFile::remove(folder.file(QStringLiteral("data.cds")));

    ModalBoxCatcher catcher;
    T_FrmEmulador window;
    QLineEdit *barcodeBox = Child<QLineEdit>(&window, "_editCodigoBarra");
    // The scan is typed right after construction, before the first 1000 ms tick, so only the
    // start-up work can have let it through.
    barcodeBox->setText(released.left(10));
    QTest::keyClick(barcodeBox, Qt::Key_Return);

    if (kind == CacheFile::Missing) {
        QCOMPARE(folder.read(QFileInfo(log).fileName()), logBytes);
        // The command file is left under the name the first run gave it.
        QCOMPARE(CommandFiles::EntriesLeft(folder), QStringList{"a.xml.0.tomado"});
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("data.cds"))));
        return;
    }
    // A lime lamp means the scanned code was released.
    QCOMPARE(Child<TShape>(&window, "_Shape")->BrushColor(), clLime);
    // The saved rows come in this order: the blocked code cut to 10 characters with its C, then
    // the two rows from LayOut.
    QCOMPARE(CacheRows::InFile(folder.file(QStringLiteral("data.cds"))),
             (QStringList{blocked.left(10) + QStringLiteral("|C"), "0001|L", "0002|C"}));
    QVERIFY(CommandFiles::EntriesLeft(folder).isEmpty());
    QCOMPARE(catcher.caught().size(), 0);
}

void TestMainWindow::zeroByteCacheAppliesCommandFiles()
{
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    CommandFiles::Drop(folder, QStringLiteral("0001.xml"),
                       CommandFiles::Commands({{QStringLiteral("0001"), QStringLiteral("C")}}));

    // The file is dropped after the window is built, so it is applied by a tick; the check polls
    // for up to 5 s until data.cds has been saved.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.file(QStringLiteral("data.cds"))).size() > 0, 5000);
    QCOMPARE(CacheRows::Of(window.cdsEmulador), QStringList{"0001|C"});
    // A saved cache starts with these four bytes, the same ones the Corrupt layout writes before
    // its text.
    QVERIFY(folder.read(QStringLiteral("data.cds")).startsWith(QByteArrayLiteral("\x96\x19\xE0\xBD")));
    QVERIFY(CommandFiles::EntriesLeft(folder).isEmpty());
    // Every tick adds the reader's log text, empty when nothing failed.
    QVERIFY(!MemoLines::Lines(Child<QPlainTextEdit>(&window, "Memo1")).isEmpty());
    // Nothing was scanned, so the output memo stays empty.
    QVERIFY(MemoLines::Lines(Child<QPlainTextEdit>(&window, "MmEventoSaida")).isEmpty());
}

void TestMainWindow::controlsSitWhereTheLayoutPutsThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");

    // Each rectangle is relative to the named parent; the parent is checked too, so a control
    // moved to another container fails.
    QTest::newRow("Label2") << "Label2" << "_FrmEmulador" << QRect(8, 8, 53, 13);
    QTest::newRow("editPathXML") << "editPathXML" << "_FrmEmulador" << QRect(67, 6, 426, 21);
    QTest::newRow("PageControl1") << "PageControl1" << "_FrmEmulador" << QRect(0, 33, 505, 426);
    QTest::newRow("StatusBar1") << "StatusBar1" << "_FrmEmulador" << QRect(0, 458, 503, 19);
    QTest::newRow("_img01") << "_img01" << "TabSheet1" << QRect(3, 16, 142, 368);
    QTest::newRow("Label1") << "Label1" << "TabSheet1" << QRect(270, 16, 119, 39);
    QTest::newRow("_editCodigoBarra") << "_editCodigoBarra" << "TabSheet1" << QRect(268, 48, 121, 21);
    QTest::newRow("EventoSaida") << "EventoSaida" << "TabSheet1" << QRect(168, 144, 321, 225);
    QTest::newRow("MmEventoSaida") << "MmEventoSaida" << "TabSheet1" << QRect(184, 168, 289, 185);
    QTest::newRow("GroupBox1") << "GroupBox1" << "TabSheet1" << QRect(268, 75, 121, 63);
    QTest::newRow("_Shape") << "_Shape" << "GroupBox1" << QRect(3, 18, 115, 42);
    QTest::newRow("_btnSobre") << "_btnSobre" << "TabSheet1" << QRect(435, 3, 59, 25);
    QTest::newRow("Memo1") << "Memo1" << "TabSheet2" << QRect(3, 3, 494, 381);
}

void TestMainWindow::controlsSitWhereTheLayoutPutsThem()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);

    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *control = window.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    // Labels size themselves to their text, so only their place is fixed.
    if (qobject_cast<QLabel *>(control) && control->objectName().startsWith(QLatin1String("Label"))) {
        QCOMPARE(control->pos(), geometry.topLeft());
        // The width must reach the size hint so the label's text is not cut.
        QVERIFY(control->width() >= control->sizeHint().width());
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
    // Visibility is judged relative to the parent, so a control hidden inside a visible window
    // still fails.
    QVERIFY(control->isVisibleTo(control->parentWidget()));
}

void TestMainWindow::windowTextsAndFreshState()
{
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.objectName(), QStringLiteral("_FrmEmulador"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Emulador Quibo: Vr.1.0 - "));
    QCOMPARE(Child<QLabel>(&window, "Label2")->text(), QStringLiteral("Local Path:"));
    const QLabel *barcodeLabel = Child<QLabel>(&window, "Label1");
    QCOMPARE(barcodeLabel->text().split(QLatin1Char('\n')),
             (QStringList{"Digite o Codigo de Barra ", "              Aqui", ""}));
    QCOMPARE(barcodeLabel->textFormat(), Qt::PlainText);  // the blanks must show
    QCOMPARE(Child<QGroupBox>(&window, "EventoSaida")->title(), QStringLiteral("Eventos de Saida:"));
    QCOMPARE(Child<QGroupBox>(&window, "GroupBox1")->title(), QStringLiteral("Liberação Status:"));
    QCOMPARE(Child<QPushButton>(&window, "_btnSobre")->text(), QStringLiteral("Autor:"));
    const QTabWidget *pageControl = Child<QTabWidget>(&window, "PageControl1");
    QStringList pages;
    for (int index = 0; index < pageControl->count(); ++index)
        pages << pageControl->tabText(index);
    QCOMPARE(pages, (QStringList{"Catraca:", "Log XML Recebidos:", "Cache de Espera:"}));
    QCOMPARE(pageControl->currentWidget(), Child<QWidget>(&window, "TabSheet1"));

    // The status bar's one panel spans the bar and shows its whole text.
    const QLabel *panel = Child<QLabel>(&window, "StatusPanel1");
    const QStatusBar *statusBar = Child<QStatusBar>(&window, "StatusBar1");
    QCOMPARE(panel->text(), QStringLiteral("Quibo - Emulador - "));
    QVERIFY(panel->isVisible());
    QVERIFY(panel->width() >= panel->sizeHint().width());
    // More than half the bar shows that the panel spans it rather than shrinking to its text.
    QVERIFY(panel->width() > statusBar->width() / 2);
    // The status bar lies on top of the page control's last pixel.
    QVERIFY(window.childAt(250, 458) == statusBar || statusBar->isAncestorOf(window.childAt(250, 458)));

    // The lamp is silver before any scan.
    QCOMPARE(Child<TShape>(&window, "_Shape")->BrushColor(), clSilver);
    QVERIFY(Child<QLineEdit>(&window, "_editCodigoBarra")->text().isEmpty());
    const QPlainTextEdit *output = Child<QPlainTextEdit>(&window, "MmEventoSaida");
    const QPlainTextEdit *log = Child<QPlainTextEdit>(&window, "Memo1");
    QVERIFY(output->toPlainText().isEmpty());
    QVERIFY(log->toPlainText().isEmpty());
    QVERIFY(Child<QLineEdit>(&window, "editPathXML")->isReadOnly());
    const QLabel *picture = Child<QLabel>(&window, "_img01");
    QVERIFY(!picture->pixmap().isNull());
    QVERIFY(picture->hasScaledContents());
    QCOMPARE(output->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(!window.windowIcon().isNull());
}

void TestMainWindow::windowCannotBeResizedMinimisedOrMaximised()
{
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    // Minimum and maximum are both 503 x 477, so the resize below has no effect.
    QCOMPARE(window.minimumSize(), QSize(503, 477));
    QCOMPARE(window.maximumSize(), QSize(503, 477));
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    window.resize(800, 600);
    QCOMPARE(window.size(), QSize(503, 477));
}

void TestMainWindow::tabMovesThroughTheFirstPage_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // Each row checks one step of the tab order from a control to the next.
    QTest::newRow("barcode box to output memo") << "_editCodigoBarra" << "MmEventoSaida";
    QTest::newRow("output memo to author button") << "MmEventoSaida" << "_btnSobre";
    QTest::newRow("path box to page control") << "editPathXML" << "PageControl1";
}

void TestMainWindow::tabMovesThroughTheFirstPage()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *start = window.findChild<QWidget *>(from);
    // The start control gets focus as if reached by Tab, and this is checked before the key is
    // sent.
    start->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), start);
    QTest::keyClick(start, Qt::Key_Tab);
    // The page control takes the focus through its tab bar.
    auto *target = window.findChild<QWidget *>(to);
    // The focused widget's name appears in the failure message.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY2(focused == target || target->isAncestorOf(focused), qPrintable(focused->objectName()));
}

void TestMainWindow::framesShowEveryEdgeAtEveryScale_data()
{
    QTest::addColumn<QString>("scale");
    // Fractional scales place widget edges part-way into screen pixels; whole-number scales serve
    // as a control.
    QTest::newRow("100 %") << "1";
    QTest::newRow("125 %") << "1.25";
    QTest::newRow("150 %") << "1.5";
    QTest::newRow("175 %") << "1.75";
    QTest::newRow("200 %") << "2";
}

// At a scale that is not a whole number a widget starts part-way into a
// screen pixel: the lamp's black frame and the output memo's frame must
// still show on all four sides. The scale is the process's, so a copy of
// this program draws the window at each one.
void TestMainWindow::framesShowEveryEdgeAtEveryScale()
{
    QFETCH(QString, scale);
    QTemporaryDir pictures;
    const QString file = pictures.filePath(QStringLiteral("window.png"));
    QProcess painter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child draw without a display. QT_SCALE_FACTOR sets its
    // scale, and QT_SCREEN_SCALE_FACTORS is removed so that only this factor applies.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    painter.setProcessEnvironment(environment);
    // The child's output appears in this test's log.
    painter.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs this same executable in picture mode; main sends it straight to SaveWindowPicture.
    painter.start(QCoreApplication::applicationFilePath(), {SavePictureMode, file});
    QVERIFY(painter.waitForFinished(60000));
    QCOMPARE(painter.exitCode(), 0);
    const QImage picture(file);
    const qreal factor = scale.toDouble();
    // QSizeF::toSize rounds, so at 1.25 the picture is 503·1.25 = 628.75 → 629 wide and 477·1.25 =
    // 596.25 → 596 high.
    QCOMPARE(picture.size(), (QSizeF(503, 477) * factor).toSize());

    // This window is drawn at the test's own scale and serves only to find each control's place in
    // logical units.
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each edge of a widget lands on the screen pixel nearest to it.
    const auto onScreen = [&](const char *name) {
        const auto *control = window.findChild<QWidget *>(QLatin1String(name));
        const QRectF area(QRectF(control->mapTo(&window, QPoint(0, 0)), control->size()));
        // QRectF's right() is left plus width, so both edges are scaled and rounded, and 1 is
        // taken off for the last pixel inside. A control at x 10 and 115 wide at 1.25 spans
        // qRound(12.5) = 13 to qRound(156.25) − 1 = 155.
        return QRect(QPoint(qRound(area.left() * factor), qRound(area.top() * factor)),
                     QPoint(qRound(area.right() * factor) - 1, qRound(area.bottom() * factor) - 1));
    };
    const QRect lamp = onScreen("_Shape");
    // The join lists the missing edges, for example "top, left", so an empty string means all four
    // showed.
    QCOMPARE(EdgesMissing(picture, lamp, ToQColor(clBlack)).join(QStringLiteral(", ")), QString());
    // The lamp's centre must show its silver fill, not only its frame.
    QCOMPARE(picture.pixelColor(lamp.center()), ToQColor(clSilver));
    // The memo's frame is looked for in its palette's Mid colour.
    const QColor memoFrame = Child<QPlainTextEdit>(&window, "MmEventoSaida")->palette().color(QPalette::Mid);
    QCOMPARE(EdgesMissing(picture, onScreen("MmEventoSaida"), memoFrame).join(QStringLiteral(", ")), QString());
}

void TestMainWindow::statusNoticesShowWholeOrShortenedWithTooltip_data()
{
    QTest::addColumn<QString>("intake");
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("shortened");
    const QString diskFull = QStringLiteral("Coleta de XML parada: disco cheio (código 28) ao gravar data.cds");
    const QString forbidden =
        QStringLiteral("Diário de saídas sem gravar: sem permissão (código 13) ao gravar Journal/2026-12-10.csv");
    // One notice alone fits whole; with two, each is shortened to share the bar.
    QTest::newRow("one notice shows whole") << diskFull << QString() << false;
    QTest::newRow("two notices share the bar") << diskFull << forbidden << true;
}

// The bar's own panel keeps its whole text; a notice takes the rest of the
// bar, never runs past its edge, and holds its whole text in its tooltip.
void TestMainWindow::statusNoticesShowWholeOrShortenedWithTooltip()
{
    QFETCH(QString, intake);
    QFETCH(QString, journal);
    QFETCH(bool, shortened);
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::ZeroBytes);
    T_FrmEmulador window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An empty text leaves that notice hidden, which the loop checks.
    window.IntakeStatus()->Show(intake);
    window.JournalStatus()->Show(journal);
    // Posted events are processed so that the layout is settled before geometries are compared.
    QCoreApplication::sendPostedEvents();

    const QStatusBar *bar = Child<QStatusBar>(&window, "StatusBar1");
    const QLabel *panel = Child<QLabel>(&window, "StatusPanel1");
    QVERIFY(panel->width() >= panel->sizeHint().width());
    for (StatusNotice *notice : {window.IntakeStatus(), window.JournalStatus()}) {
        QCOMPARE(notice->isVisible(), !notice->text().isEmpty());
        if (notice->text().isEmpty())
            continue;
        // The tooltip holds the whole text even when the label is shortened on screen.
        QCOMPARE(notice->toolTip(), notice->text());
        QVERIFY(bar->rect().contains(notice->geometry()));
        QVERIFY(!notice->geometry().intersects(panel->geometry()));
        QCOMPARE(notice->IsShortened(), shortened);
    }
    // text() keeps the whole message whether or not it was shortened.
    QCOMPARE(window.IntakeStatus()->text(), intake);
}

// While data.cds cannot be saved the collector's ticks fail, and the notice
// says so until they work again. The notice that they work again goes after
// a minute, unless a new failure takes its place first.
void TestMainWindow::intakeRecoveryNoticeGoesAfterAMinute()
{
    ProgramFolderFixture folder;
    LayOut(folder, CacheFile::Valid);
    ModalBoxCatcher catcher;
    T_FrmEmulador window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StatusNotice *notice = window.IntakeStatus();
    bool diskFull = true;
    // While diskFull is set, every open of a file whose name starts with ".data.cds." fails, so
    // the tick cannot save data.cds.
    Platform::SetFaultHookForTests([&diskFull](Platform::FileOperation operation, const QString &path) {
        return diskFull && operation == Platform::FileOperation::Open
            && QFileInfo(path).fileName().startsWith(QStringLiteral(".data.cds."));
    });
    // The guard clears the hook on every way out, including a failed check.
    const auto noFaults = qScopeGuard([] { Platform::SetFaultHookForTests(nullptr); });
    // A failure notice has no lifetime running. The recovery notice starts a 60 000 ms lifetime.
    const auto failThenRecover = [&](const QString &commandFile) {
        diskFull = true;
        CommandFiles::Drop(folder, commandFile,
                           CommandFiles::Commands({{QStringLiteral("0003"), QStringLiteral("C")}}));
        QTRY_VERIFY_WITH_TIMEOUT(notice->text().startsWith(QStringLiteral("Coleta de XML parada: ")), 5000);
        // The error code differs by platform, so only the words around it are checked.
        QVERIFY2(notice->text().contains(QStringLiteral(": erro de leitura ou gravação no disco (código "))
                     && notice->text().endsWith(QStringLiteral(") ao gravar data.cds")),
                 qPrintable(notice->text()));
        QVERIFY(notice->isVisible());
        QVERIFY(!notice->Lifetime().isActive());
        diskFull = false;
        QTRY_VERIFY_WITH_TIMEOUT(notice->text().startsWith(QStringLiteral("Coleta de XML retomada às ")), 5000);
        QVERIFY(notice->isVisible());
        QVERIFY(notice->Lifetime().isActive());
        QCOMPARE(notice->Lifetime().interval(), 60 * 1000);
    };
    failThenRecover(QStringLiteral("a.xml"));
    // The second run shows that a new failure replaces the recovery notice before its minute is up
    // and stops its lifetime.
    failThenRecover(QStringLiteral("b.xml"));
    // Starting the lifetime with 0 makes it fire on the next pass of the event loop, instead of
    // after a minute.
    notice->Lifetime().start(0);  // the minute is up
    QTRY_VERIFY(!notice->isVisible());
    QCOMPARE(notice->text(), QString());
}

void TestMainWindow::systemErrorsInTheOperatorsWords_data()
{
    // Windows system codes on one side, errno values on the other, each mapped to the operator's
    // words.
    QTest::addColumn<long>("code");
    QTest::addColumn<QString>("words");
#ifdef Q_OS_WIN
    QTest::newRow("disk full") << 112L << "disco cheio";
    QTest::newRow("disk full for this file") << 39L << "disco cheio";
    QTest::newRow("access denied") << 5L << QStringLiteral("sem permissão");
    QTest::newRow("sharing violation") << 32L << "arquivo em uso por outro programa";
    QTest::newRow("lock violation") << 33L << "arquivo em uso por outro programa";
    QTest::newRow("write protected") << 19L << "disco somente leitura";
    QTest::newRow("device error") << 1117L << QStringLiteral("erro de leitura ou gravação no disco");
    QTest::newRow("file not found") << 2L << QStringLiteral("arquivo ou pasta não encontrado");
    QTest::newRow("path not found") << 3L << QStringLiteral("arquivo ou pasta não encontrado");
    QTest::newRow("a file where a folder goes") << 267L << QStringLiteral("um arquivo está no lugar de uma pasta");
    QTest::newRow("stopped on a link") << 681L << "link recusado";
    QTest::newRow("invalid parameter") << 87L << "erro do sistema";
#else
    QTest::newRow("no space") << long(ENOSPC) << "disco cheio";
    QTest::newRow("quota") << long(EDQUOT) << "disco cheio";
    QTest::newRow("access") << long(EACCES) << QStringLiteral("sem permissão");
    QTest::newRow("not permitted") << long(EPERM) << QStringLiteral("sem permissão");
    QTest::newRow("busy") << long(EBUSY) << "arquivo em uso por outro programa";
    QTest::newRow("locked") << long(EWOULDBLOCK) << "arquivo em uso por outro programa";
    QTest::newRow("read-only file system") << long(EROFS) << "disco somente leitura";
    QTest::newRow("input/output") << long(EIO) << QStringLiteral("erro de leitura ou gravação no disco");
    QTest::newRow("a file where a folder goes")
        << long(ENOTDIR) << QStringLiteral("um arquivo está no lugar de uma pasta");
    QTest::newRow("a folder where a file goes") << long(EISDIR) << QStringLiteral("uma pasta está no lugar do arquivo");
    QTest::newRow("missing") << long(ENOENT) << QStringLiteral("arquivo ou pasta não encontrado");
    QTest::newRow("link refused") << long(ELOOP) << "link recusado";
    QTest::newRow("invalid argument") << long(EINVAL) << "erro do sistema";
#endif
}

void TestMainWindow::systemErrorsInTheOperatorsWords()
{
    QFETCH(long, code);
    QFETCH(QString, words);
    // The format is the words, then the code in brackets: on Linux ENOSPC is 28, giving "disco
    // cheio (código 28)", as in the status notice rows.
    QCOMPARE(SystemErrorWords::Of(code), QStringLiteral("%1 (código %2)").arg(words).arg(code));
}

void TestMainWindow::failuresInTheOperatorsWords_data()
{
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("said");
    const QString here = Platform::ProgramFolder();
    // "open" builds an EFOpenError; any other action builds an EFCreateError, each carrying the
    // system code.
    const auto cannot = [](const char *action, const QString &path, long code) {
        const QString message = QStringLiteral("Cannot %1 file \"%2\". Not our words").arg(QLatin1String(action), path);
        return action == std::string_view("open") ? std::make_exception_ptr(EFOpenError(message, code))
                                                  : std::make_exception_ptr(EFCreateError(message, code));
    };
    // Paths use the native separator, matching what the operator's message is expected to show.
    const QString journalDay = QStringLiteral("Journal") + Platform::PathSeparator() + QStringLiteral("2026-12-10.csv");
    const QString elsewhere = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/elsewhere.cds"));

    // A path inside the program folder is named relative to it; one outside, as in the third row,
    // is named in full.
    QTest::newRow("data.cds not saved")
        << cannot("create", here + "data.cds", EIO) << SystemErrorWords::Of(EIO) + " ao gravar data.cds";
    QTest::newRow("journal day not read")
        << cannot("open", here + journalDay, EACCES) << SystemErrorWords::Of(EACCES) + " ao ler " + journalDay;
    QTest::newRow("outside the program's folder")
        << cannot("create", elsewhere, EIO) << SystemErrorWords::Of(EIO) + " ao gravar " + elsewhere;
    // With code 0 the failure keeps its own message unchanged.
    QTest::newRow("not from the system: its own message")
        << cannot("open", here + "data.cds", 0)
        << QStringLiteral("Cannot open file \"%1data.cds\". Not our words").arg(here);
    QTest::newRow("the program's own message")
        << std::make_exception_ptr(Exception(QStringLiteral("cdsEmulador: Field 'EVENTO' not found")))
        << "cdsEmulador: Field 'EVENTO' not found";
}

void TestMainWindow::failuresInTheOperatorsWords()
{
    QFETCH(std::exception_ptr, failure);
    QFETCH(QString, said);
    QCOMPARE(SystemErrorWords::OfFailure(failure), said);
}

void TestMainWindow::oneCopyPerFolder_data()
{
    QTest::addColumn<QString>("inTheWay");  // "copy": another copy holds the lock; "folder": one takes its name
    QTest::addColumn<QString>("said");      // the box's text, the folder put in for %1; empty: the copy runs
    QTest::newRow("the folder is free") << QString() << QString();
    QTest::newRow("another copy runs")
        << "copy" << QStringLiteral("Outro Emulador já está em execução nesta pasta:\n%1\n\nFeche-o antes de abrir outro.");
    QTest::newRow("a folder where the lock file goes")
        << "folder"
        << QStringLiteral("O Emulador não pode garantir que é o único em execução nesta pasta:\n%1\n\n"
                          "O arquivo Emulador.lock não pôde ser usado: ");
}

void TestMainWindow::oneCopyPerFolder()
{
    QFETCH(QString, inTheWay);
    QFETCH(QString, said);
    ProgramFolderFixture folder;
    const QString lockFile = folder.file(QStringLiteral("Emulador.lock"));
    Platform::Error error = 0;
    std::unique_ptr<Platform::FileLock> otherCopy;
    // "copy" takes the lock in this process first; "folder" makes a directory with the lock file's
    // name.
    if (inTheWay == QLatin1String("copy"))
        QVERIFY(otherCopy = Platform::FileLock::Take(lockFile, error));
    else if (inTheWay == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(lockFile));
    // The folder path is filled in for %1 in the expected text.
    if (!said.isEmpty())
        said = said.arg(folder.path());

    ModalBoxCatcher catcher;
    const auto lock = OneCopyPerFolder::Take(folder.path(), true);

    // Take returns a lock exactly when no box text is expected.
    QCOMPARE(lock != nullptr, said.isEmpty());
    if (lock) {
        QCOMPARE(catcher.caught().size(), 0);
        // While the lock is held, a second Take fails, and the error is reported as the lock being
        // held elsewhere.
        QVERIFY(!Platform::FileLock::Take(lockFile, error));
        QVERIFY(Platform::FileLock::IsHeldElsewhere(error));
        return;
    }
    QCOMPARE(catcher.caught().size(), 1);
    const CaughtModal &box = catcher.caught().first();
    // Only the start is compared, since the folder case goes on with the reason the lock file
    // could not be used.
    QVERIFY2(box.text.startsWith(said), qPrintable(box.text));
    if (inTheWay == QLatin1String("folder"))
        QVERIFY2(box.text.endsWith(QStringLiteral(").")), qPrintable(box.text));
    QCOMPARE(box.title, ErrorBox::ApplicationTitle());
    // A lock conflict uses the warning icon, not the critical one that load failures use.
    QCOMPARE(box.icon, int(QMessageBox::Warning));
    QCOMPARE(box.standardButtons, int(QMessageBox::Ok));
}

int main(int argc, char *argv[])
{
    // Picture mode is recognised before the test runner starts, so the child only draws and saves
    // the window and returns SaveWindowPicture's exit code.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == SavePictureMode) {
        QApplication application(argc, argv);
        return SaveWindowPicture(QString::fromLocal8Bit(argv[2]));
    }
    // The normal run builds its own application and hands argc and argv to QTest.
    QApplication application(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
