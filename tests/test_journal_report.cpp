// scripts/journal-report, read back from the page a real browser renders.
#include "app/journal/GateJournal.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace Catraca;

using Outcome = GateJournal::Outcome;

namespace {

// Every entry is stamped on this one day, so the report is run for it and FileFor(Day) names the
// single file that the tail is appended to.
const QDate Day(2026, 12, 10);

// Waits up to three minutes. A process that does not finish, crashes or exits with a non-zero code
// stops the whole test program through qFatal, with its standard error text. Otherwise only
// standard output is returned.
QByteArray Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// Pixels of exactly this colour, to see which bars the browser drew.
int PixelsOf(const QImage &image, QRgb colour)
{
    // Compares only the low 24 bits, the red, green and blue parts, so alpha in the screenshot
    // does not matter. Every pixel of the 900 x 1100 window is checked.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

}  // namespace

class JournalReportTest : public QObject {
    Q_OBJECT

private slots:
    void totalsInTheRenderedPage_data();
    void totalsInTheRenderedPage();
};

// Counting the entries below gives 3 released (0042, 0043, 0044), 2 blocked, 2 not registered, 2
// commands applied and 1 refused file. The second row appends a released line with no line break,
// and its totals are the same, so the report must not count it.
void JournalReportTest::totalsInTheRenderedPage_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QStringList>("totals");  // released, blocked, not registered, command applied, refused

    // An empty tail appends nothing; the write of 0 bytes still equals the size.
    QTest::newRow("whole journal") << QByteArray() << QStringList{"3", "2", "2", "2", "1"};
    QTest::newRow("torn last line left out") << QByteArray("2026-12-10 23:59:59.000,released,77")
                                             << QStringList{"3", "2", "2", "2", "1"};
}

void JournalReportTest::totalsInTheRenderedPage()
{
    QFETCH(QByteArray, tail);
    QFETCH(QStringList, totals);
#ifdef Q_OS_WIN
    QSKIP("scripts/journal-report is a Python script of the Linux build");
#endif
    // findExecutable searches PATH; without the browser the test is skipped, not failed.
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("Chromium is not installed; scripts/test installs it");
    ProgramFolderFixture folder;
    const QString journalFolder = folder.file(QStringLiteral("Journal"));
    int minute = 0;
    // The clock captures minute by reference and advances it on each call, so the nth call returns
    // 00:00 plus 47·n minutes. If each of the ten entries asks once, the last is stamped 07:03 and
    // all of them stay on Day.
    GateJournal journal(journalFolder, [&minute] { return QDateTime(Day, QTime(0, 0)).addSecs(60 * 47 * minute++); });
    journal.Decision(Outcome::Released, QStringLiteral("0042"), QStringLiteral("L"));
    journal.Decision(Outcome::Blocked, QStringLiteral("0043"), QStringLiteral("C"));
    journal.Decision(Outcome::Blocked, QStringLiteral("0043"), QStringLiteral("C"));
    journal.CommandApplied(QStringLiteral("c.xml"), QStringLiteral("0043"), QStringLiteral("L"));
    journal.CommandApplied(QStringLiteral("c.xml"), QStringLiteral("0044"), QStringLiteral("L"));
    // A name with a comma and double quotes gives 1 refused file only if it is read back as a
    // single field.
    journal.FileRefused(QStringLiteral("bad, \"old\".xml"));
    journal.Decision(Outcome::Released, QStringLiteral("0043"), QStringLiteral("L"));
    // A code with markup checks escaping: the repeated table must show it as &lt;b&gt;9&lt;/b&gt;.
    journal.Decision(Outcome::NotRegistered, QStringLiteral("<b>9</b>"), QString());
    journal.Decision(Outcome::NotRegistered, QStringLiteral("<b>9</b>"), QString());
    journal.Decision(Outcome::Released, QStringLiteral("0044"), QStringLiteral("L"));
    QFile file(journal.FileFor(Day));
    // The file is opened for appending, so the tail lands after everything the journal wrote.
    QVERIFY(file.open(QIODevice::Append) && file.write(tail) == tail.size());
    file.close();

    // The script gets the day in ISO form, 2026-12-10, and the journal folder; its standard output
    // is the page.
    const QByteArray page = Run(QStringLiteral("bash"), {QStringLiteral(CATRACA_SOURCE_DIR "/scripts/journal-report"),
                                                          Day.toString(Qt::ISODate), journalFolder});
    folder.write(QStringLiteral("report.html"), page);
    const QString url = QUrl::fromLocalFile(folder.file(QStringLiteral("report.html"))).toString();
    // Both browser runs share these flags; the window size fixes the screenshot at 900 x 1100.
    const QStringList browser{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                              QStringLiteral("--disable-gpu"), QStringLiteral("--hide-scrollbars"),
                              QStringLiteral("--window-size=900,1100")};
    // --dump-dom prints the document as the browser built it, so the totals are read from the
    // rendered page rather than from the script's raw output.
    const QString dom = QString::fromUtf8(Run(chromium, browser + QStringList{QStringLiteral("--dump-dom"), url}));
    Run(chromium, browser + QStringList{QStringLiteral("--screenshot=") + folder.file(QStringLiteral("shot.png")), url});

    QStringList shown;
    // The id order matches the order of the totals column in the data rows.
    for (const char *id : {"released", "blocked", "not-registered", "command-applied", "command-file-refused"}) {
        // Captures the digits right after id="total-<id>">. A missing cell yields an empty string,
        // so the comparison shows which total is absent.
        const QRegularExpression cell(QStringLiteral(R"(id="total-%1">(\d+)<)").arg(QLatin1String(id)));
        shown.append(cell.match(dom).captured(1));
    }
    QCOMPARE(shown, totals);
    // 0043 went through the gate three times; 0042 and 0044 once each.
    const QString repeated = dom.mid(dom.indexOf(QStringLiteral("id=\"repeated\"")));
    QVERIFY2(repeated.contains(QStringLiteral("<td>0043</td><td class=\"count\">3</td>")), qPrintable(repeated));
    // 0042 passed only once, so it must not appear among the repeated codes.
    QVERIFY(!repeated.contains(QStringLiteral("<td>0042</td>")));
    QVERIFY2(repeated.contains(QStringLiteral("<td>&lt;b&gt;9&lt;/b&gt;</td><td class=\"count\">2</td>")),
             qPrintable(repeated));
    const QImage shot(folder.file(QStringLiteral("shot.png")));
    QVERIFY(!shot.isNull());
    // Exact colours: a count above zero shows that the browser drew at least one bar of that kind.
    QVERIFY(PixelsOf(shot, qRgb(0x2e, 0x9e, 0x3e)) > 0);  // released bars
    QVERIFY(PixelsOf(shot, qRgb(0xd2, 0x3c, 0x3c)) > 0);  // blocked bars
}

// Builds main with a non-GUI application, which is enough here for QProcess and for loading the
// PNG into a QImage.
QTEST_GUILESS_MAIN(JournalReportTest)

#include "test_journal_report.moc"
