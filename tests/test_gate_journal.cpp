// The journal on disk of gate decisions and applied commands.
#include "app/MemoLines.h"
#include "app/journal/GateJournal.h"
#include "app/uEmulador.h"
#include "cache/base/HandlerGuard.h"
#include "cache/base/Platform.h"
#include "intake/uThreadsXML.h"
#include "tests/support/CacheRows.h"
#include "tests/support/Child.h"
#include "tests/support/CommandFiles.h"
#include "tests/support/JournalRecords.h"
#include "tests/support/ModalBoxCatcher.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Catraca;

using Outcome = GateJournal::Outcome;

Q_DECLARE_METATYPE(LinkKind)

namespace {

// The fixed instant every journal in these tests takes as its clock, so the day file's name and
// the time column of each line are known in advance.
const QDateTime Night(QDate(2026, 12, 10), QTime(2, 14, 5, 123));
// Argument that makes main run AppendForever instead of the tests; killLeavesOnlyWholeLines starts
// this same executable with it, followed by the journal folder.
const QString ChildMode = QStringLiteral("--append-forever");

// The journal's folder inside the fixture's program folder, named by GateJournal::FolderName,
// which is the folder every journal here is built on.
QString JournalFolder(const ProgramFolderFixture &folder)
{
    return folder.file(GateJournal::FolderName);
}

// A file that cannot be opened, such as a day file not yet written, reads as empty bytes, so
// comparisons fail on content rather than on the open.
QByteArray ReadOrEmpty(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Appends released lines until killed: the other side of the kill test.
[[noreturn]] void AppendForever(const QString &folder)
{
    // The child's own journal on the same folder and fixed clock; each line carries "B", a counter
    // and 200 x's, so lines are long enough that a kill is likely to land in the middle of one.
    GateJournal journal(folder, [] { return Night; });
    // The loop has no exit: the process ends only when the parent kills it. Flushing after every
    // line keeps the day file growing, which the parent watches for.
    for (int count = 0;; ++count) {
        journal.Decision(Outcome::Released, QStringLiteral("B%1").arg(count) + QString(200, QLatin1Char('x')),
                         QStringLiteral("L"));
        journal.Flush();
    }
}

// Holds a file open as a spreadsheet program does while it shows it on
// Windows: others may read it, nobody may write it.
class SpreadsheetHolding {
public:
    // Owns a Windows handle, so copying is deleted to stop two objects closing the same handle,
    // and the destructor closes it so a failing test row does not leave the day file locked for
    // later rows.
    SpreadsheetHolding() = default;
    SpreadsheetHolding(const SpreadsheetHolding &) = delete;
    SpreadsheetHolding &operator=(const SpreadsheetHolding &) = delete;
    ~SpreadsheetHolding() { Close(); }

    // Opens the existing file for reading with only read sharing, so any later open for writing
    // fails with a sharing violation. Off Windows it returns false; the only row that calls it is
    // added under Q_OS_WIN.
    bool Open([[maybe_unused]] const QString &path)
    {
#ifdef Q_OS_WIN
        // The path goes to the wide-character API as UTF-16 with native separators; OPEN_EXISTING
        // means the file must already exist, so the test writes a line first.
        handle_ = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                              GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
#else
        return false;
#endif
    }

    // Can be called twice, explicitly and then from the destructor: resetting the handle after
    // closing makes the second call do nothing.
    void Close()
    {
#ifdef Q_OS_WIN
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace

class GateJournalTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and data row, so a fault hook left by a failing row cannot
    // make file operations fail in the next one.
    void cleanup() { Platform::SetFaultHookForTests(nullptr); }
    void lines_data();
    void lines();
    void dayChangesAtMidnight();
    void tornTailIsCutOff_data();
    void tornTailIsCutOff();
    void killLeavesOnlyWholeLines();
    void failingJournalKeepsLinesAndResumes_data();
    void failingJournalKeepsLinesAndResumes();
    void plantedLinkIsRefused_data();
    void plantedLinkIsRefused();
    void blockedJournalKeepsABoundedBacklog_data();
    void blockedJournalKeepsABoundedBacklog();
    void gateAnswersWhileTheJournalHangs();
    void gateAndIntakeGoOnWithoutJournal();
};

// Each row gives an outcome, the five fields the journal is handed, and the exact bytes expected
// after the time column of the written line.
void GateJournalTest::lines_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("previousBarcode");
    QTest::addColumn<QString>("previousEvent");
    QTest::addColumn<QByteArray>("line");

    // Stores the outcome as int so the column needs no registered metatype; lines() casts it back.
    const auto row = [](const char *name, Outcome outcome, const QString &barcode, const QString &event,
                        const QString &file, const QString &previousBarcode, const QString &previousEvent,
                        const QByteArray &line) {
        QTest::newRow(name) << int(outcome) << barcode << event << file << previousBarcode << previousEvent << line;
    };
    // A released decision fills only barcode and event, so the line ends in three empty fields:
    // file, previous barcode and previous event.
    row("released", Outcome::Released, "0042", "L", "", "", "", "released,0042,L,,,");
    row("blocked", Outcome::Blocked, "0042", "C", "", "", "", "blocked,0042,C,,,");
    row("not registered", Outcome::NotRegistered, "9999", "", "", "", "", "not registered,9999,,,,");
    row("other event", Outcome::OtherEvent, "7", "X", "", "", "", "other event,7,X,,,");
    row("command applied", Outcome::CommandApplied, "A1", "L", "c.xml", "", "", "command applied,A1,L,c.xml,,");
    row("command file refused", Outcome::FileRefused, "", "", "bad.xml", "", "", "command file refused,,,bad.xml,,");
    row("data.cds set aside", Outcome::CacheFileSetAside, "", "", "data.cds.2026-12-10 021405", "", "",
        "data.cds set aside,,,data.cds.2026-12-10 021405,,");
    row("release withheld", Outcome::ReleaseWithheld, "A1", "L", "c.xml", "", "", "release withheld,A1,L,c.xml,,");
    row("hand insert", Outcome::HandInsert, "0042", "L", "", "", "", "hand insert,0042,L,,,");
    row("hand edit", Outcome::HandEdit, "0042", "L", "", "0042", "C", "hand edit,0042,L,,0042,C");
    row("hand delete", Outcome::HandDelete, "", "", "", "0042", "C", "hand delete,,,,0042,C");
    row("Salvar", Outcome::Salvar, "0042", "L", "", "0041", "L", "Salvar,0042,L,,0041,L");
    row("Excluir", Outcome::Excluir, "", "", "", "0042", "C", "Excluir,,,,0042,C");
    // A field holding a comma or a quote is wrapped in quotes with each inner quote doubled, so
    // the comma does not split the field.
    row("comma and quote quoted", Outcome::CommandApplied, "a,b", "", "say \"hi\".xml", "", "",
        "command applied,\"a,b\",,\"say \"\"hi\"\".xml\",,");
    // A field holding a line break is quoted, so a CSV reader keeps it as one field although the
    // record spans two physical lines.
    row("line breaks quoted", Outcome::NotRegistered, "a\r\nb", "", "", "", "", "not registered,\"a\r\nb\",,,,");
    row("UTF-8", Outcome::CommandApplied, "ção", "L", "ñ.xml", "", "",
        "command applied,\xc3\xa7\xc3\xa3o,L,\xc3\xb1.xml,,");
    // What a spreadsheet would run gets a quote in front, and so does a
    // quote, so that dropping one leading quote always gives the field back.
    row("formula =", Outcome::NotRegistered, "=1+2", "", "", "", "", "not registered,'=1+2,,,,");
    row("formula +", Outcome::NotRegistered, "+5511", "", "", "", "", "not registered,'+5511,,,,");
    row("formula -", Outcome::CommandApplied, "-7", "-", "-x.xml", "", "", "command applied,'-7,'-,'-x.xml,,");
    row("formula @", Outcome::FileRefused, "", "", "@SUM(A1).xml", "", "", "command file refused,,,'@SUM(A1).xml,,");
    row("formula tab", Outcome::NotRegistered, "\t1", "", "", "", "", "not registered,'\t1,,,,");
    // The carriage return gets the leading quote, and because it is a line break the whole field,
    // quote included, is then wrapped in double quotes.
    row("formula carriage return", Outcome::NotRegistered, "\r1", "", "", "", "", "not registered,\"'\r1\",,,,");
    // The leading quote is added first, then the field is quoted and its inner quotes doubled,
    // because it contains quotes and commas.
    row("formula quoted", Outcome::FileRefused, "", "", "=HYPERLINK(\"h\",\"x\").xml", "", "",
        "command file refused,,,\"'=HYPERLINK(\"\"h\"\",\"\"x\"\").xml\",,");
    // A field already starting with a quote gets another one, so dropping one leading quote gives
    // back the field as it was given.
    row("leading quote", Outcome::NotRegistered, "'1", "", "", "", "", "not registered,''1,,,,");
    // The previous barcode and previous event follow the same rule as the current fields.
    row("formula before", Outcome::HandEdit, "1", "L", "", "=1", "+", "hand edit,1,L,,'=1,'+");
    // Only the first character decides: signs further inside the field leave it as it is.
    row("formula sign later", Outcome::NotRegistered, "1=1-1", "", "", "", "", "not registered,1=1-1,,,,");
}

// Writes one line through the method that belongs to the row's outcome, then checks both the raw
// bytes and that parsing them gives back the fields that were passed in.
void GateJournalTest::lines()
{
    QFETCH(int, outcome);
    QFETCH(QString, barcode);
    QFETCH(QString, event);
    QFETCH(QString, file);
    QFETCH(QString, previousBarcode);
    QFETCH(QString, previousEvent);
    QFETCH(QByteArray, line);
    ProgramFolderFixture folder;
    GateJournal journal(JournalFolder(folder), [] { return Night; });

    // Plain gate outcomes (released, blocked, not registered, other event) go through Decision;
    // the five cache-change outcomes share CacheChange with previous values.
    switch (Outcome(outcome)) {
    case Outcome::CommandApplied: journal.CommandApplied(file, barcode, event); break;
    case Outcome::FileRefused: journal.FileRefused(file); break;
    case Outcome::ReleaseWithheld: journal.ReleaseWithheld(file, barcode); break;
    case Outcome::CacheFileSetAside: journal.CacheFileSetAside(file); break;
    case Outcome::HandInsert:
    case Outcome::HandEdit:
    case Outcome::HandDelete:
    case Outcome::Salvar:
    case Outcome::Excluir: journal.CacheChange(Outcome(outcome), barcode, event, previousBarcode, previousEvent); break;
    default: journal.Decision(Outcome(outcome), barcode, event);
    }
    // Flush returns true only once every waiting line is on disk, so the file can be read straight
    // after.
    QVERIFY(journal.Flush());

    QCOMPARE(journal.FileFor(Night.date()),
             JournalFolder(folder) + Platform::PathSeparator() + QStringLiteral("2026-12-10.csv"));
    const QByteArray written = ReadOrEmpty(journal.FileFor(Night.date()));
    // A new day file starts with the header, and the time column has millisecond precision, as the
    // fixed clock shows.
    QCOMPARE(written, GateJournal::Header + "2026-12-10 02:14:05.123," + line + "\n");
    // Parsing with the time column dropped must give back the six fields exactly, so quoting and
    // the leading-quote rule undo cleanly.
    QCOMPARE(JournalRecords::WithoutTime(written),
             (QList<QStringList>{{GateJournal::OutcomeText(Outcome(outcome)), barcode, event, file, previousBarcode,
                                  previousEvent}}));
}

// A command read before midnight but flushed after it belongs to the day it
// was applied on.
void GateJournalTest::dayChangesAtMidnight()
{
    // Checks that each line's time, taken when the line is made, picks its day file, whenever the
    // flush happens.
    ProgramFolderFixture folder;
    const QDate day(2026, 12, 31);
    QList<QDateTime> times{QDateTime(day, QTime(23, 59, 59, 998)), QDateTime(day, QTime(23, 59, 59, 999)),
                           QDateTime(day.addDays(1), QTime(0, 0))};
    // Each call to the clock takes the next time from the list, so the three lines get these three
    // times in order; a fourth call would find the list empty.
    GateJournal journal(JournalFolder(folder), [&times] { return times.takeFirst(); });

    journal.CommandApplied(QStringLiteral("c.xml"), QStringLiteral("A1"), QStringLiteral("L"));
    journal.Decision(Outcome::Blocked, QStringLiteral("B2"), QStringLiteral("C"));
    journal.Decision(Outcome::Released, QStringLiteral("A1"), QStringLiteral("L"));
    QVERIFY(journal.Flush());

    // The first two lines fall just before midnight and go to the first day's file; the third, at
    // midnight, starts a new file with its own header.
    QCOMPARE(ReadOrEmpty(journal.FileFor(day)),
             GateJournal::Header + "2026-12-31 23:59:59.998,command applied,A1,L,c.xml,,\n"
                 + "2026-12-31 23:59:59.999,blocked,B2,C,,,\n");
    QCOMPARE(ReadOrEmpty(journal.FileFor(day.addDays(1))),
             GateJournal::Header + "2027-01-01 00:00:00.000,released,A1,L,,,\n");
}

// Each row gives what is already in the day file and what must remain of it before the journal's
// next line.
void GateJournalTest::tornTailIsCutOff_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("kept");

    const QByteArray whole = GateJournal::Header + "2026-12-10 01:00:00.000,blocked,1,C,,,\n";
    // A header with fewer columns is kept as found; the journal neither rewrites it nor adds its
    // own header.
    const QByteArray older = "time,outcome,barcode,event,file\n2026-12-10 01:00:00.000,blocked,1,C,\n";
    // Three MiB with no line break, longer than the tail the journal reads back; the expected
    // results show that such a line is ended with a newline, not cut.
    const QByteArray longLine(3 * 1024 * 1024, 'x');
    // Bytes after the last newline are cut away, here a half-written released line.
    QTest::newRow("torn last line") << whole + "2026-12-10 01:00:01.000,rele" << whole;
    // A header without its newline is cut to nothing and the full header is written again.
    QTest::newRow("torn header") << QByteArray("time,outc") << GateJournal::Header;
    QTest::newRow("whole file") << whole << whole;
    QTest::newRow("empty file") << QByteArray() << GateJournal::Header;
    QTest::newRow("file of the older header") << older << older;
    QTest::newRow("torn line longer than the tail read") << whole + longLine << whole + longLine + "\n";
    // The long line is whole, so only the short torn piece after it is cut.
    QTest::newRow("long whole lines, torn short one") << whole + longLine + "\n2026-12-10 01:00:0"
                                                       << whole + longLine + "\n";
}

void GateJournalTest::tornTailIsCutOff()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, kept);
    ProgramFolderFixture folder;
    GateJournal journal(JournalFolder(folder), [] { return Night; });
    // The folder must exist before the file is written by hand, ahead of any write by the journal.
    QVERIFY(QDir().mkpath(JournalFolder(folder)));
    QFile file(journal.FileFor(Night.date()));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    file.close();

    journal.Decision(Outcome::Released, QStringLiteral("0042"), QStringLiteral("L"));
    QVERIFY(journal.Flush());

    // The new line goes right after what was kept, with no torn bytes between them.
    QCOMPARE(ReadOrEmpty(file.fileName()), kept + "2026-12-10 02:14:05.123,released,0042,L,,,\n");
}

void GateJournalTest::killLeavesOnlyWholeLines()
{
    ProgramFolderFixture folder;
    const QString journalFolder = JournalFolder(folder);
    GateJournal journal(journalFolder, [] { return Night; });
    QProcess child;
    // Starts this same test binary in child mode, appending into the folder this journal also
    // writes.
    child.start(QCoreApplication::applicationFilePath(), {ChildMode, journalFolder});
    QVERIFY(child.waitForStarted());
    const QString day = journal.FileFor(Night.date());
    // Waits up to 60 seconds until the day file passes 64 KiB, so that many lines are in it and
    // the child is almost surely in the middle of a write.
    QTRY_VERIFY_WITH_TIMEOUT(Platform::FileSize(day) > 64 * 1024, 60000);
    child.kill();  // SIGKILL: no chance to finish the line being written
    QVERIFY(child.waitForFinished());

    // The parent's line comes after the kill, so the journal must first cut the child's torn tail.
    journal.Decision(Outcome::Blocked, QStringLiteral("after"), QStringLiteral("C"));
    QVERIFY(journal.Flush());

    // Splitting a file that ends in a newline leaves an empty last element, which the next checks
    // rely on.
    const QList<QByteArray> lines = ReadOrEmpty(day).split('\n');
    QCOMPARE(lines.first() + '\n', GateJournal::Header);
    QVERIFY(lines.last().isEmpty());
    // Every line between the header and the parent's line must be a complete released line from
    // the child.
    const QRegularExpression released(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},released,B\d+x{200},L,,,$)"));
    for (qsizetype index = 1; index < lines.size() - 2; ++index)
        QVERIFY2(released.match(QString::fromUtf8(lines[index])).hasMatch(), lines[index].constData());
    // The parent's own line is the last one and is whole.
    QVERIFY(lines[lines.size() - 2].endsWith(",blocked,after,C,,,"));
}

void GateJournalTest::failingJournalKeepsLinesAndResumes_data()
{
    // A negative value stands for the spreadsheet case; the others are Platform::FileOperation
    // values for the fault hook to fail.
    QTest::addColumn<int>("operation");  // -1: the day file open in a spreadsheet
    QTest::newRow("cannot open") << int(Platform::FileOperation::Open);
    QTest::newRow("cannot write") << int(Platform::FileOperation::Write);
    QTest::newRow("cannot flush what was written") << int(Platform::FileOperation::Flush);
#ifdef Q_OS_WIN
    QTest::newRow("the day file open in a spreadsheet") << -1;
#endif
}

// Lines made while the journal cannot write wait in order, and one failure and one recovery are
// reported, however many flushes fail in between.
void GateJournalTest::failingJournalKeepsLinesAndResumes()
{
    QFETCH(int, operation);
    ProgramFolderFixture folder;
    GateJournal journal(JournalFolder(folder), [] { return Night; });
    QStringList states;
    // The handler receives an exception on failure and null on recovery; they are recorded as the
    // message or an empty string.
    journal.SetStateHandler([&states](const std::exception_ptr &error) {
        states.append(error ? HandlerGuard::MessageOf(error) : QString());
    });
    // The first line is written normally, so the day file exists for the spreadsheet to hold open.
    journal.Decision(Outcome::Released, QStringLiteral("before"), QStringLiteral("L"));
    QVERIFY(journal.Flush());
    SpreadsheetHolding spreadsheet;
    if (operation < 0) {
        QVERIFY(spreadsheet.Open(journal.FileFor(Night.date())));
    } else {
        // The hook makes only the chosen operation fail, and only on paths ending in .csv.
        Platform::SetFaultHookForTests([operation](Platform::FileOperation done, const QString &path) {
            return int(done) == operation && path.endsWith(QStringLiteral(".csv"));
        });
    }

    journal.Decision(Outcome::Blocked, QStringLiteral("1"), QStringLiteral("C"));
    journal.CommandApplied(QStringLiteral("c.xml"), QStringLiteral("2"), QStringLiteral("L"));
    // Both flushes fail, and the three lines made so far wait.
    QVERIFY(!journal.Flush());
    journal.Decision(Outcome::NotRegistered, QStringLiteral("3"), QString());
    QVERIFY(!journal.Flush());

    // The report may arrive after the flush returns, so it is awaited, and two failed flushes give
    // only one report.
    QTRY_COMPARE(states.size(), 1);
    // The failure message names the day file that could not be written.
    QVERIFY2(states.first().contains(QStringLiteral("2026-12-10.csv")), qPrintable(states.first()));
    QVERIFY(journal.Failing());
    QCOMPARE(journal.PendingLines(), 3);
    Platform::SetFaultHookForTests(nullptr);
    spreadsheet.Close();

    // The fault is gone; the new line joins the waiting ones, and the flush is retried because the
    // writer may wait before trying again.
    journal.Decision(Outcome::Released, QStringLiteral("4"), QStringLiteral("L"));

    QTRY_VERIFY(journal.Flush());
    // Recovery is reported exactly once, as an empty string after the failure.
    QTRY_COMPARE(states, (QStringList{states.first(), QString()}));
    // The waiting lines go out before the new one, in the order they were made, none lost and none
    // repeated.
    QCOMPARE(ReadOrEmpty(journal.FileFor(Night.date())),
             GateJournal::Header + "2026-12-10 02:14:05.123,released,before,L,,,\n"
                 + "2026-12-10 02:14:05.123,blocked,1,C,,,\n" + "2026-12-10 02:14:05.123,command applied,2,L,c.xml,,\n"
                 + "2026-12-10 02:14:05.123,not registered,3,,,,\n" + "2026-12-10 02:14:05.123,released,4,L,,,\n");
}

// Either the journal folder itself is a link to another folder, or the folder is real and the day
// file is a link to another file.
void GateJournalTest::plantedLinkIsRefused_data()
{
    QTest::addColumn<bool>("folderLink");
    QTest::addColumn<LinkKind>("kind");
    QTest::newRow("the day file a link to another file") << false << LinkKind::Symbolic;
    QTest::newRow("Journal a link to another folder") << true << LinkKind::Symbolic;
#ifdef Q_OS_WIN
    QTest::newRow("Journal a junction to another folder") << true << LinkKind::Junction;
#endif
}

// Whoever may write beside the program may plant a link where the journal
// writes: it is refused, said once, left alone, and nothing goes through it.
void GateJournalTest::plantedLinkIsRefused()
{
    QFETCH(bool, folderLink);
    QFETCH(LinkKind, kind);
    // Skips the row when WhyNoLink says links of this kind cannot be made here.
    if (const QString why = WhyNoLink(kind); !why.isEmpty())
        QSKIP(qPrintable(why));
    ProgramFolderFixture folder;
    const QString elsewhere = folder.file(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString victim = elsewhere + Platform::PathSeparator() + QStringLiteral("2026-12-10.csv");
    folder.write(QStringLiteral("elsewhere/2026-12-10.csv"), "victim's own\n");
    GateJournal journal(JournalFolder(folder), [] { return Night; });
    if (folderLink) {
        QVERIFY(MakeLink(kind, elsewhere, JournalFolder(folder)));
    } else {
        QVERIFY(QDir().mkpath(JournalFolder(folder)));
        // The day file is made a link to the victim file, which holds content of its own.
        QVERIFY(MakeLink(kind, victim, journal.FileFor(Night.date())));
    }
    QStringList states;
    journal.SetStateHandler([&states](const std::exception_ptr &error) {
        states.append(error ? HandlerGuard::MessageOf(error) : QString());
    });

    journal.Decision(Outcome::Released, QStringLiteral("0042"), QStringLiteral("L"));
    QVERIFY(!journal.Flush());
    // Waiting two retry intervals lets the writer try again at least once, and the second failure
    // must not be reported a second time.
    QTest::qWait(2 * JournalWriter::kRetryMs);
    journal.Decision(Outcome::Blocked, QStringLiteral("0043"), QStringLiteral("C"));
    QVERIFY(!journal.Flush());

    QTRY_COMPARE(states.size(), 1);
    QVERIFY(!states.first().isEmpty());
    // Neither line was written anywhere; both wait.
    QCOMPARE(journal.PendingLines(), 2);
    // The victim's content is untouched, no other file appears beside it, and the planted link is
    // still in place.
    QCOMPARE(ReadOrEmpty(victim), QByteArray("victim's own\n"));
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("2026-12-10.csv")});
    QVERIFY(IsLink(folderLink ? JournalFolder(folder) : journal.FileFor(Night.date())));
}

// A backlog of commands while `Journal` is a plain file: a bounded number of
// lines wait, the rest are counted, and once the journal can be written the
// lines and the count of the others go out in their order, in this run or,
// spilled beside the journal when the program stops, in the next.
void GateJournalTest::blockedJournalKeepsABoundedBacklog_data()
{
    // Without restart, the same journal writes once the path is free; with restart, a new journal
    // must pick the backlog up from the spill file.
    QTest::addColumn<bool>("restarted");
    QTest::newRow("the journal works again") << false;
    QTest::newRow("the program stops and starts again") << true;
}

void GateJournalTest::blockedJournalKeepsABoundedBacklog()
{
    QFETCH(bool, restarted);
    ProgramFolderFixture folder;
    // A plain file under the journal folder's name means the folder cannot be created.
    folder.write(GateJournal::FolderName, QByteArray("in the way"));
    // Kept behind a pointer so it can be replaced by a new journal on the same folder; replacing
    // it destroys the first one, which stands for a program stop.
    auto running = std::make_unique<GateJournal>(JournalFolder(folder), [] { return Night; });
    GateJournal &blocked = *running;
    // Five thousand more commands than may wait, so the limit is passed by a known amount.
    const int commands = JournalWriter::kMaxWaitingLines + 5000;

    for (int command = 0; command < commands; ++command) {
        blocked.CommandApplied(QStringLiteral("c.xml"), QString::number(command), QStringLiteral("L"));
        // A flush every thousand commands checks that failing flushes along the way keep the
        // backlog in order.
        if (command % 1000 == 999)
            QVERIFY(!blocked.Flush());
    }
    // The gate's decision also comes past the limit, so the lines beyond it number commands + 1.
    blocked.Decision(Outcome::Released, QStringLiteral("gate"), QStringLiteral("L"));

    QVERIFY(blocked.Failing());
    // Only the first kMaxWaitingLines lines wait; every later one, the gate decision included, is
    // only counted.
    QCOMPARE(blocked.PendingLines(), JournalWriter::kMaxWaitingLines);
    QCOMPARE(blocked.UncountedLines(), commands + 1 - JournalWriter::kMaxWaitingLines);
    if (restarted)
        running = std::make_unique<GateJournal>(JournalFolder(folder), [] { return Night; });
    GateJournal &journal = *running;
    // The spill file beside the journal exists only after the first journal was destroyed, that
    // is, only in the restart row.
    QCOMPARE(QFile::exists(JournalWriter::SpillFileOf(JournalFolder(folder))), restarted);
    // Removing the file frees the path so the journal folder can be created; Flush is retried
    // because the writer may wait before trying again.
    QVERIFY(QFile::remove(JournalFolder(folder)));
    QTRY_VERIFY(journal.Flush());
    journal.Decision(Outcome::Blocked, QStringLiteral("after"), QStringLiteral("C"));
    QVERIFY(journal.Flush());

    const QList<QStringList> records = JournalRecords::WithoutTime(ReadOrEmpty(journal.FileFor(Night.date())));
    // The waiting lines, one line with the count of the others, and the line written after.
    QCOMPARE(records.size(), JournalWriter::kMaxWaitingLines + 2);
    for (int command = 0; command < JournalWriter::kMaxWaitingLines; ++command)
        QCOMPARE(records[command].mid(0, 2), (QStringList{QStringLiteral("command applied"), QString::number(command)}));
    // The count line comes after the waiting lines and before the new one, and carries the number
    // of lines that were dropped.
    QCOMPARE(records[records.size() - 2].mid(0, 2),
             (QStringList{QStringLiteral("lines not journaled"), QString::number(commands + 1 - JournalWriter::kMaxWaitingLines)}));
    QCOMPARE(records.last().mid(0, 2), (QStringList{QStringLiteral("blocked"), QStringLiteral("after")}));
    QCOMPARE(journal.PendingLines(), 0);
    QCOMPARE(journal.UncountedLines(), 0);
    // Once everything is written, both counters are zero and the spill file is gone.
    QVERIFY(!QFile::exists(JournalWriter::SpillFileOf(JournalFolder(folder))));
}

// The gate answers while the journal's disk does not: the writer is held in
// its flush of the day file until the memo shows the answer.
void GateJournalTest::gateAnswersWhileTheJournalHangs()
{
    ProgramFolderFixture folder;
    // The cache holds 0042 as released.
    CacheRows::Write(folder, {"0042|L"});
    QSemaphore entered;
    QSemaphore release;
    // Every flush of a .csv file signals that it has started and then blocks until it is released;
    // returning false means no operation fails.
    Platform::SetFaultHookForTests([&](Platform::FileOperation operation, const QString &path) {
        if (operation == Platform::FileOperation::Flush && path.endsWith(QStringLiteral(".csv"))) {
            entered.release();
            release.acquire();
        }
        return false;
    });
    ModalBoxCatcher catcher;
    T_FrmEmulador window;
    // The collector's timer is stopped so that no tick runs during the test.
    window.Collector()->get_Timmer()->stop();
    QLineEdit *barcodeBox = Child<QLineEdit>(&window, "_editCodigoBarra");
    QPlainTextEdit *memo = Child<QPlainTextEdit>(&window, "MmEventoSaida");

    // Scanning 0043, which is not in the cache, makes a line the writer flushes; the test waits
    // until that flush is held.
    barcodeBox->setText(QStringLiteral("0043"));
    QTest::keyClick(barcodeBox, Qt::Key_Return);
    QVERIFY(entered.tryAcquire(1, 5000));
    barcodeBox->setText(QStringLiteral("0042"));
    // 0042 is scanned while the writer is still held in its flush.
    QTest::keyClick(barcodeBox, Qt::Key_Return);

    // The answer shows in the memo and the row leaves data.cds, yet the line is not in the day
    // file: the gate did not wait for the disk.
    QVERIFY(MemoLines::Lines(memo).contains(QStringLiteral("Comanda  Liberada com Sucesso :0042")));
    QCOMPARE(CacheRows::InFile(window.Path()), QStringList());
    QVERIFY(!ReadOrEmpty(window.Journal().FileFor(QDate::currentDate())).contains(",released,0042,"));
    // Two permits let the held flush and one more finish before the hook is removed.
    release.release(2);
    QVERIFY(window.Journal().Flush());
    Platform::SetFaultHookForTests(nullptr);
    QVERIFY(ReadOrEmpty(window.Journal().FileFor(QDate::currentDate())).contains(",released,0042,L,,,\n"));
    // No modal box was shown at any point.
    QVERIFY(catcher.caught().isEmpty());
}

// A plain file where the journal's folder should be: nothing can be written
// there, whoever runs the test.
void GateJournalTest::gateAndIntakeGoOnWithoutJournal()
{
    ProgramFolderFixture folder;
    CacheRows::Write(folder, {"0042|L", "0043|C"});
    // A plain file under the journal folder's name means the folder can never be created, whatever
    // rights the test has.
    folder.write(GateJournal::FolderName, QByteArray("in the way"));
    ModalBoxCatcher catcher;
    T_FrmEmulador window;
    // The window is shown because the status label counts as visible only when its window is.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Collector()->get_Timmer()->stop();
    QLineEdit *barcodeBox = Child<QLineEdit>(&window, "_editCodigoBarra");
    auto scan = [barcodeBox](const QString &barcode) {
        barcodeBox->setText(barcode);
        QTest::keyClick(barcodeBox, Qt::Key_Return);
    };

    scan(QStringLiteral("0042"));
    // The status label appears once the first scan's line cannot be written.
    QTRY_VERIFY(window.JournalStatus()->isVisible());
    const QString failing = window.JournalStatus()->text();
    scan(QStringLiteral("0043"));
    // One readable command file and one that is not a packet.
    CommandFiles::Drop(folder, QStringLiteral("c.xml"), CommandFiles::Commands({{QStringLiteral("0050"), QStringLiteral("L")}}));
    CommandFiles::Drop(folder, QStringLiteral("d.xml"), QByteArray("not a packet"));
    // The tick that drains the folder journals what it brought to data.cds
    // before the next scan.
    window.Collector()->ThisOnTimer(nullptr);
    scan(QStringLiteral("9999"));
    QCoreApplication::processEvents();

    QVERIFY(catcher.caught().isEmpty());
    // 0042 was released and removed, 0050 came from c.xml, and the blocked 0043 stays.
    QCOMPARE(CacheRows::InFile(window.Path()), (QStringList{QStringLiteral("0050|L"), QStringLiteral("0043|C")}));
    QCOMPARE(MemoLines::Lines(Child<QPlainTextEdit>(&window, "MmEventoSaida")).size(), 9);
    QVERIFY2(failing.contains(GateJournal::FolderName), qPrintable(failing));
    QCOMPARE(window.JournalStatus()->text(), failing);
    // Five lines wait: the two scans, the refused file, the applied command and the unregistered
    // barcode.
    QCOMPARE(window.Journal().PendingLines(), 5);

    // The folder's path is freed; the next scan adds a sixth line, and the flush is retried until
    // all are written.
    QVERIFY(QFile::remove(folder.file(GateJournal::FolderName)));
    scan(QStringLiteral("0043"));

    QTRY_VERIFY(window.Journal().Flush());
    QTRY_VERIFY(!window.JournalStatus()->isVisible());
    QStringList outcomes;
    // Only outcome, barcode, event and file are compared, and the times are dropped.
    for (const QStringList &record : JournalRecords::WithoutTime(ReadOrEmpty(window.Journal().FileFor(QDate::currentDate()))))
        outcomes.append(record.mid(0, 4).join(QLatin1Char(',')));
    // d.xml is refused as it is read; c.xml's command is journaled once data.cds holds it.
    QCOMPARE(outcomes, (QStringList{"released,0042,L,", "blocked,0043,C,", "command file refused,,,d.xml",
                                    "command applied,0050,L,c.xml", "not registered,9999,,", "blocked,0043,C,"}));
}

int main(int argc, char **argv)
{
    // Child mode is checked before any application object is made; AppendForever never returns, so
    // the child never builds the GUI application or runs the tests.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == ChildMode) {
        QCoreApplication app(argc, argv);
        AppendForever(QString::fromLocal8Bit(argv[2]));
    }
    // A QApplication, not a QCoreApplication, because the gate tests build a window.
    QApplication app(argc, argv);
    GateJournalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gate_journal.moc"
