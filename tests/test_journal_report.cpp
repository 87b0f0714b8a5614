// The night's page: kept by the program beside the journal, read back from
// what a real browser makes of it.
#include "app/journal/GateJournal.h"
#include "app/journal/NightReport.h"
#include "app/journal/NightReportKeeper.h"
#include "app/uEmulador.h"
#include "tests/support/CacheRows.h"
#include "tests/support/Child.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace Catraca;

using Outcome = GateJournal::Outcome;

namespace {

const QDate Night(2026, 12, 10);
const QDate Morning = Night.addDays(1);

// One line of a journal. GateJournal writes the outcomes it has calls for;
// the others, and any line marked raw, are written by hand as the journal's
// format has them (a field a spreadsheet would run put after a quote).
struct Step {
    QDateTime when;
    QString outcome;
    QString barcode;
    QString event;
    QString file = {};
    QString previousBarcode = {};
    QString previousEvent = {};
    bool raw = false;
};

QString Neutralised(const QString &field)
{
    static const QString risky = QStringLiteral("=+-@\t\r'");
    return !field.isEmpty() && risky.contains(field.front()) ? QLatin1Char('\'') + field : field;
}

QByteArray CsvField(const QString &text)
{
    QByteArray field = Neutralised(text).toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r'))
        field = '"' + field.replace('"', "\"\"") + '"';
    return field;
}

// Writes lines as the program does, and the keeper, when there is one,
// follows them as it follows the program's journal. Each line is on disk,
// and the keeper told of it, when Write returns.
class JournalScript {
public:
    explicit JournalScript(const QString &folder, NightReportKeeper *keeper = nullptr)
        : journal_(folder, [this] { return now_; }, keeper), keeper_(keeper)
    {
    }

    void Write(const Step &step)
    {
        now_ = step.when;
        const QHash<QString, Outcome> decisions{{QStringLiteral("released"), Outcome::Released},
                                                {QStringLiteral("blocked"), Outcome::Blocked},
                                                {QStringLiteral("not registered"), Outcome::NotRegistered}};
        if (step.raw)
            WriteByHand(step);
        else if (decisions.contains(step.outcome))
            Flushed([&] { journal_.Decision(decisions.value(step.outcome), step.barcode, step.event); });
        else if (step.outcome == QLatin1String("command applied"))
            Flushed([&] { journal_.CommandApplied(step.file, step.barcode, step.event); });
        else if (step.outcome == QLatin1String("command file refused"))
            Flushed([&] { journal_.FileRefused(step.file); });
        else
            WriteByHand(step);
    }

    QString FileFor(const QDate &day) const { return journal_.FileFor(day); }

private:
    template <typename Report>
    void Flushed(Report report)
    {
        report();
        journal_.Flush();
    }

    void WriteByHand(const Step &step)
    {
        QFile file(journal_.FileFor(step.when.date()));
        QVERIFY(file.open(QIODevice::Append));
        if (file.size() == 0)
            file.write("time,outcome,barcode,event,file,previous barcode,previous event\n");
        QByteArray line = step.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        for (const QString &field : {step.outcome, step.barcode, step.event, step.file, step.previousBarcode,
                                     step.previousEvent})
            line += ',' + CsvField(field);
        QCOMPARE(file.write(line + '\n'), line.size() + 1);
        file.close();
        if (keeper_)
            keeper_->LineWritten({step.when.date(), step.when.time(), step.outcome, step.barcode, step.event,
                                  step.file, step.previousBarcode, step.previousEvent});
    }

    QDateTime now_;
    GateJournal journal_;
    NightReportKeeper *keeper_;
};

QString PageOf(const QString &journalFolder, const QDate &night)
{
    return journalFolder + Platform::PathSeparator() + NightReport::PageName(night);
}

QByteArray ReadOrEmpty(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDateTime At(const QDate &day, const char *time)
{
    return QDateTime(day, QTime::fromString(QLatin1String(time), QStringLiteral("HH:mm:ss.zzz")));
}

// Two nights and the midnight between, the first one's lines of every kind.
QList<Step> TwoNights()
{
    return {
        {At(Night, "05:59:59.999"), "released", "NOITE-ANTERIOR", "L"},
        {At(Night, "06:00:00.000"), "blocked", "0043", "C"},
        {At(Night, "22:10:00.000"), "released", "0042", "L"},
        {At(Night, "22:40:00.000"), "not registered", "<b>9</b>", ""},
        {At(Night, "23:15:00.000"), "released", "0043", "L"},
        {At(Night, "23:20:00.000"), "released", "=1+2", "L", "", "", "", true},
        {At(Night, "23:30:00.000"), "hand edit", "-0050", "L", "", "-0050", "C"},
        {At(Night, "23:50:00.000"), "not registered", "<b>9</b>", ""},
        {At(Morning, "00:05:00.000"), "released", "0044", "L"},
        {At(Morning, "00:10:00.000"), "released", "0047", "L"},
        {At(Morning, "00:20:00.000"), "released", "0045", "L"},
        {At(Morning, "00:25:00.000"), "command applied", "0051", "L", "c.xml"},
        {At(Morning, "00:30:00.000"), "blocked", "0043", "C"},
        {At(Morning, "01:00:00.000"), "command file refused", "", "", "bad <i>.xml"},
        {At(Morning, "02:00:00.000"), "release withheld", "0052", "L", "r.xml"},
        {At(Morning, "03:00:00.000"), "teleported", "0053", "L"},
        {At(Morning, "05:59:59.999"), "released", "0046", "L"},
        {At(Morning, "06:00:00.000"), "released", "NOITE-SEGUINTE", "L"},
        {At(Morning, "07:00:00.000"), "released", "NOITE-SEGUINTE", "L"},
    };
}

QByteArray Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// Chromium on a page, with a profile of its own and nothing from the network.
QByteArray Browse(const QString &page, const QStringList &what)
{
    QTemporaryDir profile;
    const QStringList options{QStringLiteral("--headless"),
                              QStringLiteral("--no-sandbox"),
                              QStringLiteral("--disable-gpu"),
                              QStringLiteral("--disable-quic"),
                              QStringLiteral("--no-first-run"),
                              QStringLiteral("--disable-background-networking"),
                              QStringLiteral("--disable-component-update"),
                              QStringLiteral("--disable-sync"),
                              QStringLiteral("--hide-scrollbars"),
                              QStringLiteral("--user-data-dir=") + profile.path()};
    return Run(QStandardPaths::findExecutable(QStringLiteral("chromium")),
               options + what + QStringList{QUrl::fromLocalFile(page).toString()});
}

QString Captured(const QString &dom, const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(dom).captured(1);
}

// The tallest bar of each hour chart, as a share of the chart's height.
QList<double> TallestBars(const QString &dom)
{
    QList<double> tallest;
    QRegularExpression chart(QStringLiteral("<svg.*?</svg>"), QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &svg : chart.globalMatch(dom)) {
        double most = 0;
        QRegularExpression bar(QStringLiteral("<rect [^>]*height=\"([0-9.]+)\""));
        for (const QRegularExpressionMatch &rect : bar.globalMatch(svg.captured()))
            most = std::max(most, rect.captured(1).toDouble());
        tallest.append(most / 94);
    }
    return tallest;
}

int PixelsOf(const QImage &image, QRgb colour)
{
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
    void init();
    void pageInTheBrowser_data();
    void pageInTheBrowser();
    void keeperWritesWhatTheJournalHas();
    void keeperRewritesAtMostOnceAMinute_data();
    void keeperRewritesAtMostOnceAMinute();
    void windowKeepsThePage();
    void pageForReadme();
};

void JournalReportTest::init()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()
        && !QByteArray(QTest::currentTestFunction()).startsWith("keeper")
        && QByteArray(QTest::currentTestFunction()) != "windowKeepsThePage")
        QSKIP("Chromium is not installed; scripts/test installs it");
}

void JournalReportTest::pageInTheBrowser_data()
{
    QTest::addColumn<QString>("file");        // the day file changed after the program wrote it
    QTest::addColumn<QByteArray>("change");   // bytes appended; after "=" the file's new content, after "@"
                                              // the content of a file elsewhere it becomes a link to
    QTest::addColumn<QStringList>("totals");  // exits, blocks, unregistered
    QTest::addColumn<QString>("firstExit");
    QTest::addColumn<QString>("lastExit");
    QTest::addColumn<QString>("peak");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");

    const QStringList totals{"7", "2", "2"};
    QTest::newRow("as written") << "" << QByteArray() << totals << "22:10:00" << "05:59:59" << "00h às 01h"
                                << QStringList{"<tr id=\"hora-00\"><th>00h às 01h</th><td class=\"n\">3</td>"
                                               "<td class=\"n\">1</td><td class=\"n\">0</td></tr>",
                                               "<td class=\"f\">0043</td><td>3</td>",
                                               "bad &lt;i&gt;.xml", "0052", "r.xml"}
                                << QStringList{"0053", "id=\"avisos\""};
    QTest::newRow("torn last line") << "2026-12-11" << QByteArray("2026-12-11 05:59:59.999,released,RASGADA")
                                    << totals << "22:10:00" << "05:59:59" << "00h às 01h" << QStringList()
                                    << QStringList{"RASGADA", "id=\"avisos\""};
    QTest::newRow("broken quote")
        << "2026-12-10"
        << QByteArray("2026-12-10 23:55:00.000,released,\"QUEBRADA,L,\n2026-12-10 22:56:00.000,released,0049,L,\n")
        << QStringList{"8", "2", "2"} << "22:10:00" << "05:59:59" << "00h às 01h"
        << QStringList{"1 linha do diário não pôde ser lida e ficou de fora."} << QStringList{"QUEBRADA"};
    QTest::newRow("field of any length")
        << "2026-12-10" << "2026-12-10 22:57:00.000,command file refused,,," + QByteArray(100000, 'A') + "\n"
        << totals << "22:10:00" << "05:59:59" << "00h às 01h"
        << QStringList{QString(200, 'A') + "…"} << QStringList{QString(201, 'A')};
    QTest::newRow("older day file, five columns")
        << "2026-12-11"
        << QByteArray("=time,outcome,barcode,event,file\n2026-12-11 00:05:00.000,released,0044,L,\n"
                      "2026-12-11 04:00:00.000,blocked,0043,C,\n")
        << QStringList{"4", "2", "2"} << "22:10:00" << "00:05:00" << "23h às 00h" << QStringList()
        << QStringList{"0046", "bad &lt;i&gt;.xml"};
    QTest::newRow("next day missing") << "2026-12-11" << QByteArray("=") << QStringList{"3", "1", "2"}
                                      << "22:10:00" << "23:20:00" << "23h às 00h"
                                      << QStringList{"Nenhum arquivo recusado."} << QStringList{"0044"};
    QTest::newRow("a link planted as a day file")
        << "2026-12-11" << QByteArray("@time,outcome,barcode,event,file\n2026-12-11 00:05:00.000,released,SEGREDO,L,\n")
        << QStringList{"3", "1", "2"} << "22:10:00" << "23:20:00" << "23h às 00h"
        << QStringList{"2026-12-11.csv é um link para outro lugar e ficou de fora."} << QStringList{"SEGREDO"};
    QByteArray busy;
    for (int second = 0; second < 300; ++second)
        busy += "2026-12-11 01:" + QTime(0, second / 60, second % 60).toString("mm:ss").toLatin1() + ".000,released,B"
            + QByteArray::number(second) + ",L,\n";
    QTest::newRow("a busy series beside small ones")
        << "2026-12-11" << busy << QStringList{"307", "2", "2"} << "22:10:00" << "05:59:59" << "01h às 02h"
        << QStringList{"300 saídas"} << QStringList();
}

void JournalReportTest::pageInTheBrowser()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, change);
    QFETCH(QStringList, totals);
    QFETCH(QString, firstExit);
    QFETCH(QString, lastExit);
    QFETCH(QString, peak);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    ProgramFolderFixture folder;
    const QString journalFolder = folder.file(GateJournal::FolderName);
    JournalScript writer(journalFolder);
    for (const Step &step : TwoNights())
        writer.Write(step);
    if (!file.isEmpty()) {
        const QString path = writer.FileFor(QDate::fromString(file, Qt::ISODate));
        QFile day(path);
        if (change.startsWith('=') || change.startsWith('@')) {
            QVERIFY(QFile::remove(path));
            if (change.startsWith('@')) {
                folder.write(QStringLiteral("elsewhere.csv"), change.mid(1));
                QVERIFY(QFile::link(folder.file(QStringLiteral("elsewhere.csv")), path));
                change.clear();
            }
            change.remove(0, 1);
        }
        if (!change.isEmpty())
            QVERIFY(day.open(QIODevice::Append) && day.write(change) == change.size());
    }
    folder.write(QStringLiteral("noite.html"),
                 NightReport::FromJournal(journalFolder, Night).Render(At(Morning, "06:00:30.000")));

    const QString dom = QString::fromUtf8(Browse(folder.file(QStringLiteral("noite.html")), {"--dump-dom"}));
    QVERIFY2(dom.contains(QStringLiteral("<html lang=\"pt-BR\">")), qPrintable(dom.left(200)));
    QVERIFY(dom.contains(QStringLiteral("A noite vai das 06:00 de 10/12/2026 às 06:00 de 11/12/2026.")));
    QCOMPARE((QStringList{Captured(dom, "id=\"total-liberadas\">(\\d+)<"),
                          Captured(dom, "id=\"total-bloqueadas\">(\\d+)<"),
                          Captured(dom, "id=\"total-nao-cadastradas\">(\\d+)<")}),
             totals);
    QCOMPARE(Captured(dom, "id=\"primeira-saida\">.*?<b>(.*?)</b>"), firstExit);
    QCOMPARE(Captured(dom, "id=\"ultima-saida\">.*?<b>(.*?)</b>"), lastExit);
    QCOMPARE(Captured(dom, "id=\"hora-de-pico\">.*?<b>(.*?)</b>"), peak);
    // Each series has a scale of its own: its tallest bar is never flattened.
    const QList<double> tallest = TallestBars(dom);
    QCOMPARE(tallest.size(), 3);
    for (double share : tallest)
        QVERIFY2(share >= 0.4, qPrintable(QString::number(share)));
    // In every night: markup in a field is text, a neutralised field is shown
    // as it was, and the nights on either side count for nothing.
    shown << "&lt;b&gt;9&lt;/b&gt;" << "-0050 · C" << "-0050 · L";
    absent << "<b>9</b>" << "'-0050" << "NOITE-ANTERIOR" << "NOITE-SEGUINTE" << "teleported";
    for (const QString &text : shown)
        QVERIFY2(dom.contains(text), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!dom.contains(text), qPrintable(text));
}

// The page the program keeps, line after line, is the page the journal on
// disk makes once the night is over; the next night has its own.
void JournalReportTest::keeperWritesWhatTheJournalHas()
{
    ProgramFolderFixture folder;
    const QString journalFolder = folder.file(GateJournal::FolderName);
    NightReportKeeper keeper(journalFolder);
    JournalScript writer(journalFolder, &keeper);
    for (const Step &step : TwoNights())
        writer.Write(step);

    const QByteArray kept = ReadOrEmpty(PageOf(journalFolder, Night));
    QCOMPARE(kept, NightReport::FromJournal(journalFolder, Night).Render(At(Morning, "06:00:00.000")));
    QVERIFY(kept.contains("A noite acabou"));
    QCOMPARE(ReadOrEmpty(PageOf(journalFolder, Morning)),
             NightReport::FromJournal(journalFolder, Morning).Render(At(Morning, "07:00:00.000")));
}

void JournalReportTest::keeperRewritesAtMostOnceAMinute_data()
{
    // Steps: "L dd HH:mm:ss" a line released on day dd, "T dd HH:mm:ss" the
    // minute's check, "R" the program started again, "F"/"f" page writes
    // failing from now / no more.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("exits");  // on the first night's page after each step; -1: no page
    QTest::addColumn<QStringList>("states");

    QTest::newRow("the first line at once") << QStringList{"L 10 23:00:00"} << QList<int>{1} << QStringList();
    QTest::newRow("within the minute, lines wait for the check")
        << QStringList{"L 10 23:00:00", "L 10 23:00:30", "T 10 23:00:59", "T 10 23:01:00", "T 10 23:02:00"}
        << QList<int>{1, 1, 1, 2, 2} << QStringList();
    QTest::newRow("a line a minute later at once")
        << QStringList{"L 10 23:00:00", "L 10 23:00:59", "L 10 23:01:00"} << QList<int>{1, 1, 3} << QStringList();
    QTest::newRow("the night's end noticed by the check")
        << QStringList{"L 11 05:59:00", "L 11 05:59:30", "T 11 06:00:05"} << QList<int>{1, 1, 2} << QStringList();
    QTest::newRow("the night's end noticed by a line")
        << QStringList{"L 11 05:59:00", "L 11 05:59:30", "L 11 06:00:01"} << QList<int>{1, 1, 2} << QStringList();
    QTest::newRow("a start takes the night so far once")
        << QStringList{"L 10 23:00:00", "R", "L 10 23:00:10", "L 10 23:02:00"} << QList<int>{1, 1, 2, 3}
        << QStringList();
    QTest::newRow("a start mends the page of the night before")
        << QStringList{"L 11 05:59:00", "L 11 05:59:30", "R", "T 11 09:00:00"} << QList<int>{1, 1, 1, 2}
        << QStringList();
    QTest::newRow("a page that cannot be written is tried again a minute later")
        << QStringList{"F", "L 10 23:00:00", "L 10 23:00:10", "f", "L 10 23:00:50", "T 10 23:01:00"}
        << QList<int>{-1, -1, -1, -1, -1, 3} << QStringList{"failing", "written"};
}

void JournalReportTest::keeperRewritesAtMostOnceAMinute()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, exits);
    QFETCH(QStringList, states);
    ProgramFolderFixture folder;
    const QString journalFolder = folder.file(GateJournal::FolderName);
    QStringList told;
    std::unique_ptr<NightReportKeeper> keeper;
    std::unique_ptr<JournalScript> writer;
    const auto start = [&] {
        writer.reset();
        keeper = std::make_unique<NightReportKeeper>(journalFolder, [&told](const std::exception_ptr &error) {
            told.append(error ? QStringLiteral("failing") : QStringLiteral("written"));
        });
        writer = std::make_unique<JournalScript>(journalFolder, keeper.get());
    };
    start();
    for (int index = 0; index < steps.size(); ++index) {
        const QStringList words = steps[index].split(' ');
        const QDateTime when = words.size() == 3
            ? QDateTime(QDate(2026, 12, words[1].toInt()), QTime::fromString(words[2], QStringLiteral("HH:mm:ss")))
            : QDateTime();
        if (words[0] == "L")
            writer->Write({when, "released", QStringLiteral("T%1").arg(index), "L"});
        else if (words[0] == "T")
            keeper->Tick(when);
        else if (words[0] == "R")
            start();
        else
            Platform::SetFaultHookForTests(words[0] == "F" ? Platform::FaultHook([](Platform::FileOperation,
                                                                                     const QString &path) {
                return path.contains(QStringLiteral(".html"));
            })
                                                           : Platform::FaultHook());
        const QByteArray page = ReadOrEmpty(PageOf(journalFolder, Night));
        const int shown = page.isEmpty() ? -1 : Captured(page, "id=\"total-liberadas\">(\\d+)<").toInt();
        QVERIFY2(shown == exits[index], qPrintable(QStringLiteral("after %1: %2").arg(steps[index]).arg(shown)));
    }
    Platform::SetFaultHookForTests(nullptr);
    QCOMPARE(told, states);
}

// The program itself writes the page of the night a scan at the gate falls in.
void JournalReportTest::windowKeepsThePage()
{
    ProgramFolderFixture folder;
    CacheRows::Write(folder, {"0042|L"});
    T_FrmEmulador window;
    QLineEdit *barcodeBox = Child<QLineEdit>(&window, "_editCodigoBarra");
    const QDateTime before = QDateTime::currentDateTime();
    barcodeBox->setText(QStringLiteral("0042"));
    QTest::keyClick(barcodeBox, Qt::Key_Return);
    QVERIFY(window.Journal().Flush());
    const QDateTime after = QDateTime::currentDateTime();

    const QString journalFolder = folder.file(GateJournal::FolderName);
    QByteArray page = ReadOrEmpty(PageOf(journalFolder, NightReport::NightOf(before.date(), before.time())));
    if (page.isEmpty())  // the scan fell just after 06:00
        page = ReadOrEmpty(PageOf(journalFolder, NightReport::NightOf(after.date(), after.time())));
    QVERIFY2(page.contains("comanda 0042"), page.constData());
}

// A busy night written through the program with its page kept: the picture in
// README is the screenshot this leaves in the build folder.
void JournalReportTest::pageForReadme()
{
    ProgramFolderFixture folder;
    const QString journalFolder = folder.file(GateJournal::FolderName);
    NightReportKeeper keeper(journalFolder);
    JournalScript writer(journalFolder, &keeper);
    // Per hour from 06h: exits, blocks, unregistered scans.
    const int exits[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 9, 18, 31, 46, 62, 49, 37, 21, 8, 2};
    const int blocks[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 3, 1, 4, 2, 1, 0, 0};
    const int unregistered[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    int tab = 100;
    for (int hour = 0; hour < 24; ++hour) {
        const QDate day = hour < 18 ? Night : Morning;
        const int clock = (hour + 6) % 24;
        const int lines = exits[hour] + blocks[hour] + unregistered[hour];
        for (int line = 0; line < lines; ++line) {
            const QDateTime when(day, QTime(clock, line * 59 / std::max(lines, 1), (line * 37) % 60));
            const char *outcome = line < blocks[hour]                          ? "blocked"
                : line < blocks[hour] + unregistered[hour] ? "not registered"
                                                           : "released";
            writer.Write({when, outcome, QStringLiteral("%1").arg(tab++, 4, 10, QLatin1Char('0')), "L"});
        }
        if (clock == 23) {
            writer.Write({QDateTime(day, QTime(23, 41, 12)), "blocked", "0142", "C"});
            writer.Write({QDateTime(day, QTime(23, 44, 3)), "hand edit", "0142", "L", "", "0142", "C"});
            writer.Write({QDateTime(day, QTime(23, 45, 40)), "released", "0142", "L"});
        }
        if (clock == 1) {
            writer.Write({QDateTime(day, QTime(1, 12, 5)), "command file refused", "", "", "comandas-0112.xml"});
            writer.Write({QDateTime(day, QTime(1, 30, 0)), "release withheld", "0377", "L", "comandas-0129.xml"});
        }
    }
    keeper.Tick(At(Morning, "06:00:20.000"));
    const QString page = PageOf(journalFolder, Night);
    const QString shot = QStringLiteral(CATRACA_BINARY_DIR "/journal-report.png");
    QFile::remove(shot);
    Browse(page, {"--window-size=900,1430", "--screenshot=" + shot});
    const QImage image(shot);
    QVERIFY(!image.isNull());
    for (QRgb colour : {qRgb(0x2e, 0x7d, 0x32), qRgb(0xc6, 0x28, 0x28), qRgb(0xb2, 0x6a, 0x00)})
        QVERIFY(PixelsOf(image, colour) > 100);
}

QTEST_MAIN(JournalReportTest)

#include "test_journal_report.moc"
