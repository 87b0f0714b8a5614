// The gate's decision on Enter in the barcode box.
#include "app/Colors.h"
#include "app/ErrorBox.h"
#include "app/MemoLines.h"
#include "app/TShape.h"
#include "app/uEmulador.h"
#include "cache/base/Platform.h"
#include "intake/uThreadsXML.h"
#include "tests/support/CacheRows.h"
#include "tests/support/CommandFiles.h"
#include "tests/support/Child.h"
#include "tests/support/ModalBoxCatcher.h"
#include "tests/support/TestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Catraca;

namespace {

// A lamp colour no outcome sets, to see whether a check touched the lamp.
constexpr TColor Untouched = 0x00123456;

const QString Separator = QStringLiteral("===============================");
const QString Released = QStringLiteral("Comanda  Liberada com Sucesso :");
const QString Blocked = QStringLiteral("Comanda Bloqueada. Status de consumo, se encontra Ativo  :");
const QString NotRegistered = QStringLiteral("Comanda não cadastrada no sistema:");

QStringList CheckLines(const QString &messageLine)
{
    return {Separator, messageLine, Separator};
}

// A window started on a data.cds that holds the given rows, shown, with a
// catcher for every error box it raises.
struct Gate {
    // Pass writeCache false to start with no data.cds at all. The window then starts on a closed
    // dataset and raises one start-up box, which closedCacheShowsTheErrorAndKeepsTheText counts
    // and clears.
    explicit Gate(const QStringList &rows, bool writeCache = true)
    {
        if (writeCache)
            CacheRows::Write(folder, rows);
        // The catcher is made before the window so that a box raised while the window is being
        // constructed is already caught.
        catcher = std::make_unique<ModalBoxCatcher>();
        window = std::make_unique<T_FrmEmulador>();
        window->show();
        // Every test verifies exposed before it types, so a window that never reached the screen
        // fails at once instead of at a key comparison.
        exposed = QTest::qWaitForWindowExposed(window.get());
        // The lamp is painted Untouched after start-up. A later comparison can then tell that no
        // outcome touched the lamp apart from any colour the window sets on its own.
        Lamp()->SetBrushColor(Untouched);
    }

    QString CacheFile() const { return folder.file(QStringLiteral("data.cds")); }
    QByteArray CacheBytes() const { return folder.read(QStringLiteral("data.cds")); }
    // Box, Lamp and the output memo are looked up by object name on each call, not kept as
    // pointers.
    QLineEdit *Box() const { return Child<QLineEdit>(window.get(), "_editCodigoBarra"); }
    TShape *Lamp() const { return Child<TShape>(window.get(), "_Shape"); }
    QStringList OutputLines() const { return MemoLines::Lines(Child<QPlainTextEdit>(window.get(), "MmEventoSaida")); }

    // The box gets focus first so the clicks arrive as typed input. keyClicks appends to whatever
    // the box already holds, which is why tests that retype clear the box first.
    void Type(const QString &text) const
    {
        Box()->setFocus();
        QTest::keyClicks(Box(), text);
    }

    // Defaults to a plain Return. Keypad Enter is sent as Key_Enter together with KeypadModifier.
    void Enter(Qt::Key key = Qt::Key_Return, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(Box(), key, modifiers);
    }

    // This is the first member, so it is built before the cache rows are written and destroyed
    // after the window and catcher declared below it.
    ProgramFolderFixture folder;
    bool exposed = false;
    std::unique_ptr<ModalBoxCatcher> catcher;
    std::unique_ptr<T_FrmEmulador> window;
};

// Makes every file operation in the folder fail while it lives.
class FailingFolder {
public:
    // The hook returns true for an operation that must fail: any operation on a path beginning
    // with the folder, except Delete. Files in subfolders match the prefix too.
    explicit FailingFolder(const QString &folder)
    {
        Platform::SetFaultHookForTests([folder](Platform::FileOperation operation, const QString &path) {
            return operation != Platform::FileOperation::Delete && path.startsWith(folder);
        });
    }
    // Resetting the hook with an empty function when the scope closes ends the failures.
    // failedSaveOnReleaseKeepsTextAndFile relies on this for its second, successful save.
    ~FailingFolder() { Platform::SetFaultHookForTests({}); }
    // The class is not copyable, so only one object resets the hook when it goes out of scope.
    FailingFolder(const FailingFolder &) = delete;
    FailingFolder &operator=(const FailingFolder &) = delete;
};

}  // namespace

class TestBarcodeCheck : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test builds a window.
    void initTestCase() { ErrorBox::Install(); }

    void outcomes_data();
    void outcomes();
    void releasedCodeIsNotFoundAgain();
    void replacedCacheFileIsKeptAndTold();
    void enterKeys_data();
    void enterKeys();
    void enterStillReachesTheBox();
    void everyAutoRepeatIsACheck();
    void closedCacheShowsTheErrorAndKeepsTheText();
    void failedSaveOnReleaseKeepsTextAndFile();
    void gateAndIntakeLastThroughAFullDisk();
    void memosKeepTheirNewestLines_data();
    void memosKeepTheirNewestLines();
};

// A row is a code and its event joined by "|". As the cases show, the typed text matches a row by
// the row's beginning, ignoring case, and only the first matching row decides the outcome.
void TestBarcodeCheck::outcomes_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<quint32>("lamp");
    QTest::addColumn<QString>("messageLine");  // empty: no lines at all
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<bool>("saved");

    // "12" matches "12345" by its beginning. The row's event is L, so the row is released: it
    // leaves the table, the lamp turns lime and the file is saved.
    QTest::newRow("released by its beginning")
        << QStringList{"12345|L"} << "12" << clLime << Released + "12" << QStringList{} << true;
    QTest::newRow("released between other rows")
        << QStringList{"0001|C", "0002|L", "0003|C"} << "0002" << clLime << Released + "0002"
        << QStringList{"0001|C", "0003|C"} << true;
    QTest::newRow("blocked, typed in another case")
        << QStringList{"ABC|C"} << "abc" << clRed << Blocked + "abc" << QStringList{"ABC|C"} << false;
    // "123" first matches 12345|C and is blocked. The exact row 123|L that follows is never
    // reached.
    QTest::newRow("only the first row that begins with the text counts")
        << QStringList{"12345|C", "123|L"} << "123" << clRed << Blocked + "123" << QStringList{"12345|C", "123|L"}
        << false;
    // The leading blank stays in the search text, so " 123" matches no row.
    QTest::newRow("not registered: leading blank is searched")
        << QStringList{"123|L"} << " 123" << clSilver << NotRegistered + " 123" << QStringList{"123|L"} << false;
    QTest::newRow("not registered: eleven characters")
        << QStringList{"ABCDEFGHIJ|L"} << "ABCDEFGHIJK" << clSilver << NotRegistered + "ABCDEFGHIJK"
        << QStringList{"ABCDEFGHIJ|L"} << false;
    // An empty box still runs a check. The message line is NotRegistered with nothing appended.
    QTest::newRow("not registered: empty box")
        << QStringList{"0001|L"} << "" << clSilver << NotRegistered << QStringList{"0001|L"} << false;
    // Only the events L and C produce an outcome. Lower-case, empty and other events leave the
    // lamp, the memo and the file as they were, although the box is still cleared.
    QTest::newRow("lower-case event shows nothing")
        << QStringList{"777|l"} << "777" << Untouched << "" << QStringList{"777|l"} << false;
    QTest::newRow("empty event shows nothing")
        << QStringList{"778|"} << "778" << Untouched << "" << QStringList{"778|"} << false;
    QTest::newRow("other event shows nothing")
        << QStringList{"779|X"} << "779" << Untouched << "" << QStringList{"779|X"} << false;
}

// After Enter, no case may raise an error box, and the box is always emptied. The file is compared
// byte for byte: saved means the bytes changed and the file now holds rowsAfter; otherwise the
// bytes are identical.
void TestBarcodeCheck::outcomes()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, typed);
    QFETCH(quint32, lamp);
    QFETCH(QString, messageLine);
    QFETCH(QStringList, rowsAfter);
    QFETCH(bool, saved);

    Gate gate(rows);
    QVERIFY(gate.exposed);
    const QByteArray fileBefore = gate.CacheBytes();
    gate.Type(typed);
    // Confirms that the typed text reached the box, so a later mismatch cannot come from typing.
    QCOMPARE(gate.Box()->text(), typed);
    gate.Enter();

    QCOMPARE(gate.catcher->caught().size(), 0);
    QCOMPARE(gate.Lamp()->BrushColor(), lamp);
    QCOMPARE(gate.OutputLines(), messageLine.isEmpty() ? QStringList{} : CheckLines(messageLine));
    QCOMPARE(gate.Box()->text(), QString());
    QCOMPARE(CacheRows::Of(gate.window->cdsEmulador), rowsAfter);
    QCOMPARE(gate.CacheBytes() != fileBefore, saved);
    QCOMPARE(CacheRows::InFile(gate.CacheFile()), saved ? rowsAfter : rows);
}

// The first check releases and removes the row. The same code checked again finds nothing, turns
// the lamp silver and shows NotRegistered with the code appended.
void TestBarcodeCheck::releasedCodeIsNotFoundAgain()
{
    Gate gate({"0001|L"});
    QVERIFY(gate.exposed);
    gate.Type("0001");
    gate.Enter();
    gate.Type("0001");
    gate.Enter();
    QCOMPARE(gate.OutputLines(), CheckLines(Released + "0001") + CheckLines(NotRegistered + "0001"));
    QCOMPARE(gate.Lamp()->BrushColor(), clSilver);
}

// A backup copied over data.cds while the gate runs survives the release's
// save, and the operator hears of it on the status bar and in the journal.
void TestBarcodeCheck::replacedCacheFileIsKeptAndTold()
{
    // The backup is written through a second folder and copied over data.cds after start-up.
    // Releasing 0001 then saves the window's own rows, so only 0002|C remains. The backup must
    // survive as exactly one data.cds.* file with identical bytes, named at the end of the status
    // text and in the journal's set-aside record.
    Gate gate({"0001|L", "0002|C"});
    QVERIFY(gate.exposed);
    ProgramFolderFixture elsewhere;
    CacheRows::Write(elsewhere, {"0009|C"});
    const QByteArray backup = elsewhere.read(QStringLiteral("data.cds"));
    gate.folder.write(QStringLiteral("data.cds"), backup);
    gate.Type("0001");
    gate.Enter();

    QCOMPARE(CacheRows::InFile(gate.CacheFile()), QStringList{"0002|C"});
    const QStringList keptAs = QDir(gate.folder.path()).entryList({QStringLiteral("data.cds.*")}, QDir::Files);
    QCOMPARE(keptAs.size(), 1);
    QCOMPARE(gate.folder.read(keptAs.first()), backup);
    QVERIFY(gate.window->CacheFileStatus()->isVisible());
    QVERIFY(gate.window->CacheFileStatus()->text().endsWith(keptAs.first()));
    // Flush must succeed before reading. The day's journal is Journal/yyyy-MM-dd.csv, named from
    // the current date.
    QVERIFY(gate.window->Journal().Flush());
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QByteArray journal = gate.folder.read(QStringLiteral("Journal/") + today + QStringLiteral(".csv"));
    QVERIFY2(journal.contains(",data.cds set aside,,," + keptAs.first().toUtf8()), journal.constData());
}

// Every Return or keypad Enter checks, whatever the modifiers. Any other key only edits the box,
// and boxAfter is what the box then holds. Alt with a letter or digit types nothing, while
// Ctrl+Alt, as AltGr sends it, types its character.
void TestBarcodeCheck::enterKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checks");
    QTest::addColumn<QString>("boxAfter");  // when it does not check

    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << "\r" << true << "";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << true << "";
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "\r" << true << "";
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << "\r" << true << "";
    QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << "\r" << true << "";
    QTest::newRow("Ctrl+Shift+keypad Enter")
        << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier) << "\r" << true
        << "";
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << "a" << false << "0001a";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << "\x1b" << false << "0001";
    QTest::newRow("keypad digit") << int(Qt::Key_3) << int(Qt::KeypadModifier) << "3" << false << "00013";
    QTest::newRow("Alt+letter types nothing") << int(Qt::Key_A) << int(Qt::AltModifier) << "a" << false << "0001";
    QTest::newRow("Alt+Shift+letter types nothing")
        << int(Qt::Key_A) << int(Qt::AltModifier | Qt::ShiftModifier) << "A" << false << "0001";
    QTest::newRow("Alt+digit types nothing") << int(Qt::Key_5) << int(Qt::AltModifier) << "5" << false << "0001";
    QTest::newRow("AltGr (Ctrl+Alt) types a slash")
        << int(Qt::Key_Slash) << int(Qt::ControlModifier | Qt::AltModifier) << "/" << false << "0001/";
    QTest::newRow("AltGr (Ctrl+Alt) types a degree sign")
        << int(Qt::Key_degree) << int(Qt::ControlModifier | Qt::AltModifier) << QStringLiteral("°") << false
        << QStringLiteral("0001°");
}

// The click carries the column's text explicitly, so the box sees exactly that event text and not
// whatever the platform would map the key to.
void TestBarcodeCheck::enterKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, checks);
    QFETCH(QString, boxAfter);

    Gate gate({"0001|C"});
    QVERIFY(gate.exposed);
    gate.Type("0001");
    QTest::sendKeyEvent(QTest::Click, gate.Box(), Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));

    // 0001 is a C row, so a check shows red and Blocked with the code. A key that does not check
    // leaves the lamp Untouched and the memo empty.
    QCOMPARE(gate.Lamp()->BrushColor(), checks ? clRed : Untouched);
    QCOMPARE(gate.OutputLines(), checks ? CheckLines(Blocked + "0001") : QStringList{});
    QCOMPARE(gate.Box()->text(), checks ? QString() : boxAfter);
}

// The check on Enter still lets the box emit returnPressed: once for Return and once for keypad
// Enter.
void TestBarcodeCheck::enterStillReachesTheBox()
{
    Gate gate({"0001|C"});
    QVERIFY(gate.exposed);
    QSignalSpy returnPressed(gate.Box(), &QLineEdit::returnPressed);
    gate.Type("0001");
    gate.Enter();
    gate.Enter(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(returnPressed.count(), 2);
}

// One press, two auto-repeats and a release make three checks. The first blocks 0001 and empties
// the box, so both repeats check an empty box. They show NotRegistered with no text and leave the
// lamp silver.
void TestBarcodeCheck::everyAutoRepeatIsACheck()
{
    Gate gate({"0001|C"});
    QVERIFY(gate.exposed);
    gate.Type("0001");
    QTest::keyPress(gate.Box(), Qt::Key_Return);
    for (int repeat = 0; repeat < 2; ++repeat) {
        // The final constructor argument true marks the press as an auto-repeat.
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QApplication::sendEvent(gate.Box(), &held);
    }
    QTest::keyRelease(gate.Box(), Qt::Key_Return);

    QCOMPARE(gate.OutputLines(),
             CheckLines(Blocked + "0001") + CheckLines(NotRegistered) + CheckLines(NotRegistered));
    QCOMPARE(gate.Lamp()->BrushColor(), clSilver);
}

// Without data.cds the dataset stays closed. Each Enter raises one box with the dataset's message
// and the application title. The typed text, the lamp and the memo stay as they were, and no file
// is created.
void TestBarcodeCheck::closedCacheShowsTheErrorAndKeepsTheText()
{
    Gate gate({}, false);
    QVERIFY(gate.exposed);
    QCOMPARE(gate.catcher->caught().size(), 1);  // the start-up error
    // Cleared so that only the boxes raised by the two Enter presses are counted.
    gate.catcher->clear();

    gate.Type("0001");
    gate.Enter();
    gate.Enter(Qt::Key_Enter, Qt::KeypadModifier);

    QCOMPARE(gate.catcher->caught().size(), 2);
    for (const CaughtModal &box : gate.catcher->caught()) {
        QCOMPARE(box.text, QStringLiteral("cdsEmulador: Cannot perform this operation on a closed dataset."));
        QCOMPARE(box.title, ErrorBox::ApplicationTitle());
    }
    QCOMPARE(gate.Box()->text(), QStringLiteral("0001"));
    QCOMPARE(gate.Lamp()->BrushColor(), Untouched);
    QCOMPARE(gate.OutputLines(), QStringList{});
    QVERIFY(!QFileInfo::exists(gate.CacheFile()));
}

// While the folder fails, releasing 0001 still turns the lamp lime and drops the row in memory.
// The save raises one "Cannot create file" box, the memo gets no lines, the text stays, and the
// old file keeps its bytes.
void TestBarcodeCheck::failedSaveOnReleaseKeepsTextAndFile()
{
    Gate gate({"0001|L", "0002|C", "0003|L"});
    QVERIFY(gate.exposed);
    const QByteArray fileBefore = gate.CacheBytes();
    {
        // The failures end with this scope, before the assertions and before the second save.
        FailingFolder failing(gate.folder.path());
        gate.Type("0001");
        gate.Enter();
    }
    QCOMPARE(gate.catcher->caught().size(), 1);
    const QString shown = gate.catcher->caught().first().text;
    // Only the start is pinned: the quoted full path followed by a space. The rest of the message
    // must just end in a full stop.
    QVERIFY2(shown.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(gate.CacheFile())), qPrintable(shown));
    QVERIFY(shown.endsWith(QLatin1Char('.')));
    QCOMPARE(gate.Lamp()->BrushColor(), clLime);
    QCOMPARE(gate.OutputLines(), QStringList{});
    QCOMPARE(gate.Box()->text(), QStringLiteral("0001"));
    QCOMPARE(CacheRows::Of(gate.window->cdsEmulador), (QStringList{"0002|C", "0003|L"}));
    QCOMPARE(gate.CacheBytes(), fileBefore);  // the old file stays whole

    // The deletion reaches the file with the next save that succeeds.
    gate.Box()->clear();
    // The box is cleared first because Type would append to the kept 0001. The successful save for
    // 0003 carries both deletions, leaving only 0002|C, and the memo shows only this release.
    gate.Type("0003");
    gate.Enter();
    QCOMPARE(gate.catcher->caught().size(), 1);
    QCOMPARE(CacheRows::InFile(gate.CacheFile()), QStringList{"0002|C"});
    QCOMPARE(gate.OutputLines(), CheckLines(Released + "0003"));
}

// For 10 s every save of data.cds fails, as on a full disk, while command
// files and scans keep coming. Ticks go on under the one box the failure
// opens, and after it; every scan is answered; the status bar says the
// intake stopped and then that it works again; and once there is room every
// command is in data.cds exactly once.
void TestBarcodeCheck::gateAndIntakeLastThroughAFullDisk()
{
    // Only opening a path that contains data.cds fails, and only while diskFull is true. The hook
    // leaves command files and all other files alone.
    Gate gate({"B1|C"});
    QVERIFY(gate.exposed);
    bool diskFull = true;
    Platform::SetFaultHookForTests([&diskFull](Platform::FileOperation operation, const QString &path) {
        return diskFull && operation == Platform::FileOperation::Open && path.contains(QStringLiteral("data.cds"));
    });
    // Each call to dropOne writes N1.xml, N2.xml and so on, each holding one new code with event
    // L, and records the row it must end up as.
    int dropped = 0;
    QStringList expected{"B1|C"};
    const auto dropOne = [&] {
        const QString barcode = QStringLiteral("N%1").arg(++dropped);
        CommandFiles::Drop(gate.folder, barcode + QStringLiteral(".xml"), CommandFiles::Commands({{barcode, "L"}}));
        expected.append(barcode + QStringLiteral("|L"));
    };
    // The inspector runs while the one caught box is open. Files dropped there must reach data.cds
    // later like the rest.
    gate.catcher->setInspector([&](QWidget *) {
        // The box stays open for 3 s with the failure going on.
        for (int second = 0; second < 3; ++second) {
            dropOne();
            QTest::qWait(1000);
        }
    });
    dropOne();
    // Waits up to 5 s for the first failed save to raise its box. By then the intake status must
    // already say that the intake stopped.
    QTRY_COMPARE_WITH_TIMEOUT(gate.catcher->caught().size(), 1, 5000);
    QVERIFY(gate.window->IntakeStatus()->text().startsWith(QStringLiteral("Coleta de XML parada: ")));
    // Six one-second rounds, each adding a command file and scanning B1. Although saves keep
    // failing, every scan must answer with red and exactly three more memo lines.
    for (int second = 0; second < 6; ++second) {
        dropOne();
        const qsizetype linesBefore = gate.OutputLines().size();
        gate.Lamp()->SetBrushColor(Untouched);
        gate.Box()->clear();
        gate.Type(QStringLiteral("B1"));
        gate.Enter();
        QCOMPARE(gate.Lamp()->BrushColor(), clRed);
        QCOMPARE(gate.OutputLines().size(), linesBefore + 3);
        QTest::qWait(1000);
    }

    diskFull = false;
    // Both sides are sorted because the test does not fix the row order in the file. The backlog
    // gets 20 s to be written.
    std::sort(expected.begin(), expected.end());
    const auto rowsInFile = [&] {
        QStringList rows = CacheRows::InFile(gate.CacheFile());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    QTRY_COMPARE_WITH_TIMEOUT(rowsInFile(), expected, 20000);
    QTRY_VERIFY(gate.window->IntakeStatus()->text().startsWith(QStringLiteral("Coleta de XML retomada às ")));
    // Still one box in total: the whole 10 s of failures opened no second box, and no command file
    // is left behind.
    QCOMPARE(gate.catcher->caught().size(), 1);
    QCOMPARE(CommandFiles::EntriesLeft(gate.folder), QStringList());
    // Later tests must run without the full-disk hook.
    Platform::SetFaultHookForTests(nullptr);
}

// newest is what the window's own step adds. A scan adds three lines to the output memo; a tick
// adds one empty line to the log memo.
void TestBarcodeCheck::memosKeepTheirNewestLines_data()
{
    QTest::addColumn<bool>("logMemo");
    QTest::addColumn<QStringList>("newest");  // what the window's own step adds
    QTest::newRow("output memo, a scan") << false << CheckLines(Blocked + "0001");
    QTest::newRow("log memo, a tick") << true << QStringList{QString()};
}

// A full memo takes the window's next lines and drops as many of its oldest.
void TestBarcodeCheck::memosKeepTheirNewestLines()
{
    QFETCH(bool, logMemo);
    QFETCH(QStringList, newest);
    Gate gate({"0001|C"});
    QVERIFY(gate.exposed);
    // The memo is cleared, then filled with exactly kKeptLines lines, so it is full before the
    // step.
    QPlainTextEdit *memo = Child<QPlainTextEdit>(gate.window.get(), logMemo ? "Memo1" : "MmEventoSaida");
    memo->clear();
    QStringList old;
    for (int line = 0; line < MemoLines::kKeptLines; ++line)
        old.append(QStringLiteral("old %1").arg(line));
    for (const QString &line : old)
        MemoLines::Add(memo, line);

    if (logMemo) {
        // The tick is called directly with a null sender.
        gate.window->Collector()->ThisOnTimer(nullptr);
    } else {
        gate.Type("0001");
        gate.Enter();
    }

    // A full memo that takes n new lines drops its n oldest. The expected text is therefore
    // old.mid(n) followed by the new lines; for example, n is 3 for a scan.
    QCOMPARE(MemoLines::Lines(memo), old.mid(newest.size()) + newest);
}

QTEST_MAIN(TestBarcodeCheck)
#include "test_barcode_check.moc"
