// The intake log and the one function that decides, after a stop, what
// becomes of each command it holds: records read back whole or not at all,
// and the decision is tested as a table, then against every way the log of
// a run can be found, at each moment a stop may come, whole, cut at every
// length, with any byte changed, or deleted.
#include "intake/IntakeLog.h"
#include "intake/IntakeRecovery.h"

#include <QtTest>

#include <map>
#include <set>

using namespace Catraca;

namespace {

using Fate = Recovery::Fate;

LoggedCommand Block(const QString &barcode) { return {barcode, QStringLiteral("C")}; }
LoggedCommand Release(const QString &barcode) { return {barcode, QStringLiteral("L")}; }

TakenFile File(const QString &name, qint64 first, std::vector<LoggedCommand> commands)
{
    return {name, "id-" + name.toUtf8().toHex(), first, std::move(commands)};
}

SaveRecord Save(qint64 heldBefore, qint64 end, const QByteArray &before, const QByteArray &after,
                std::vector<TakenFile> taken = {}, qint64 journaled = 0)
{
    return {heldBefore, end, before, after, journaled, std::move(taken)};
}

QByteArray Encoded(const std::vector<SaveRecord> &records)
{
    QByteArray bytes;
    for (const SaveRecord &record : records)
        bytes += IntakeLog::Encode(record);
    return bytes;
}

// Fates as letters, in the order of the commands: Held, Apply, Again,
// Withheld; a lower-case letter where the journal lacks the line.
QString Letters(const Recovery &recovery)
{
    QString letters;
    for (const Recovery::Command &command : recovery.commands) {
        const char letter = "HAGW"[int(command.fate)];
        letters += QChar::fromLatin1(command.journal ? char(std::tolower(letter)) : letter);
    }
    return letters;
}

using Present = QHash<qint64, QByteArray>;

}  // namespace

class IntakeLogTest : public QObject {
    Q_OBJECT

private slots:
    void recordsReadBackAsWritten_data();
    void recordsReadBackAsWritten();
    void cutLogReadsItsWholeLines();
    void changedByteLosesItsLineOnly();
    void decisions_data();
    void decisions();
    void everyStateOfARunDecidedSafely_data();
    void everyStateOfARunDecidedSafely();
};

void IntakeLogTest::recordsReadBackAsWritten_data()
{
    QTest::addColumn<std::vector<SaveRecord>>("records");

    const QString notText = QStringLiteral("caf") + QChar(0xDC00) + QStringLiteral(".xml");  // a lone surrogate
    QTest::newRow("a save taking nothing") << std::vector<SaveRecord>{Save(-1, 0, "missing", "ab12")};
    QTest::newRow("a save taking two files")
        << std::vector<SaveRecord>{Save(7, 10, "before", "after",
                                       {File("a b%.xml", 7, {Block("T 1%20"), {"line\nbreak\u00e7", ""}}),
                                        File(notText, 9, {Release(QString())})})};
    QTest::newRow("two saves") << std::vector<SaveRecord>{Save(0, 1, "a", "b", {File("x.xml", 0, {Block("1")})}),
                                                          Save(1, 1, "b", "c", {}, 1)};
}

void IntakeLogTest::recordsReadBackAsWritten()
{
    QFETCH(std::vector<SaveRecord>, records);
    const QByteArray bytes = Encoded(records);
    const IntakeLog::Contents contents = IntakeLog::Decode(bytes);
    QVERIFY(contents.records == records);
    QCOMPARE(contents.wholeLength, bytes.size());
    QVERIFY(!contents.damaged);
    QCOMPARE(bytes.count('\n'), qsizetype(records.size()));
}

// A stop while a line was being written leaves any prefix of it: the lines
// before it read back, the cut one does not, and nothing says damage.
void IntakeLogTest::cutLogReadsItsWholeLines()
{
    const std::vector<SaveRecord> records{Save(0, 2, "d0", "d1", {File("a.xml", 0, {Block("A"), Release("B")})}),
                                          Save(2, 2, "d1", "d1"), Save(2, 3, "d1", "d2", {File("b.xml", 2, {Release("C")})}, 2)};
    const QByteArray bytes = Encoded(records);
    for (qsizetype length = 0; length <= bytes.size(); ++length) {
        const IntakeLog::Contents contents = IntakeLog::Decode(bytes.left(length));
        const qsizetype whole = bytes.left(length).count('\n');
        QVERIFY2(contents.records == std::vector<SaveRecord>(records.begin(), records.begin() + whole),
                 qPrintable(QStringLiteral("cut to %1").arg(length)));
        QCOMPARE(contents.wholeLength, bytes.left(length).lastIndexOf('\n') + 1);
        QVERIFY(!contents.damaged);
    }
}

// A byte changed by hand spoils its own line, or the two a changed line
// break joins; every other record reads back, and no changed one does.
void IntakeLogTest::changedByteLosesItsLineOnly()
{
    const std::vector<SaveRecord> records{Save(0, 2, "d0", "d1", {File("a.xml", 0, {Block("A"), Release("B")})}),
                                          Save(2, 2, "d1", "d1"), Save(2, 3, "d1", "d2", {File("b.xml", 2, {Release("C")})}, 2)};
    const QByteArray bytes = Encoded(records);
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        for (const char mask : {char(0x01), char(0x20), char(0x80)}) {
            QByteArray changed = bytes;
            changed[at] = char(changed[at] ^ mask);
            const IntakeLog::Contents contents = IntakeLog::Decode(changed);
            const qsizetype line = bytes.left(at).count('\n');
            std::vector<SaveRecord> expected = records;
            expected.erase(expected.begin() + line, expected.begin() + std::min<qsizetype>(line + (bytes[at] == '\n' ? 2 : 1), qsizetype(records.size())));
            QVERIFY2(contents.records == expected, qPrintable(QStringLiteral("byte %1 ^ %2").arg(at).arg(int(mask))));
            QCOMPARE(contents.damaged, at + 1 < bytes.size() || bytes[at] != '\n');
        }
    }
}

void IntakeLogTest::decisions_data()
{
    QTest::addColumn<std::vector<SaveRecord>>("records");
    QTest::addColumn<QByteArray>("cache");  // data.cds's digest now
    QTest::addColumn<Present>("present");
    QTest::addColumn<QString>("fates");
    QTest::addColumn<std::vector<qint64>>("drop");

    const TakenFile a = File("a.xml", 0, {Block("A1"), Release("A2")});
    const TakenFile b = File("b.xml", 2, {Release("B1")});
    const TakenFile large = File("c.xml", 0, {Block("C1"), Release("C2"), Block("C3"), Release("C4")});
    const Present both{{0, a.identity}, {2, b.identity}};
    using Records = std::vector<SaveRecord>;
    using Drop = std::vector<qint64>;
    const SaveRecord first = Save(0, 3, "d0", "d1", {a, b});

    QTest::newRow("stopped before the save") << Records{first} << QByteArray("d0") << both << "aaa" << Drop{0, 2};
    QTest::newRow("stopped after the save") << Records{first} << QByteArray("d1") << both << "hhh" << Drop{0, 2};
    QTest::newRow("the next save journaled the lines of the first")
        << Records{first, Save(3, 4, "d1", "d2", {File("c.xml", 3, {Block("C1")})}, 3)} << QByteArray("d2") << Present{}
        << "HHHh" << Drop{};
    QTest::newRow("the gate saved since, files gone") << Records{first} << QByteArray("gate") << Present{} << "hhh"
                                                      << Drop{};
    QTest::newRow("the save failed, then the gate saved: files there, in doubt")
        << Records{first} << QByteArray("gate") << both << "gww" << Drop{0, 2};
    QTest::newRow("the next save begun after a release at the gate")
        << Records{Save(0, 2, "d0", "d1", {a}), Save(2, 3, "gate", "d2", {b}, 2)} << QByteArray("gate")
        << Present{{2, b.identity}} << "HHa" << Drop{2};
    QTest::newRow("a save that failed twice, data.cds as it was")
        << Records{first, Save(0, 3, "d0", "d1 again")} << QByteArray("d0") << both << "aaa" << Drop{0, 2};
    QTest::newRow("a large file stopped between its slices")
        << Records{Save(0, 2, "d0", "d1", {large})} << QByteArray("d1") << Present{{0, large.identity}} << "hhaa"
        << Drop{0};
    QTest::newRow("a large file, the gate saved between its slices")
        << Records{Save(0, 2, "d0", "d1", {large})} << QByteArray("gate") << Present{{0, large.identity}} << "gwgw"
        << Drop{0};
    QTest::newRow("a large file, its second slice saved")
        << Records{Save(0, 2, "d0", "d1", {large}), Save(2, 4, "d1", "d2", {}, 2)} << QByteArray("d2")
        << Present{{0, large.identity}} << "HHhh" << Drop{0};
    QTest::newRow("a file of the same name but other bytes is not the log's")
        << Records{Save(0, 2, "d0", "d1", {a})} << QByteArray("d0") << Present{{0, "other"}} << "aa" << Drop{};
    QTest::newRow("what the resume could not tell, asked again")
        << Records{first, Save(-1, 3, "gate", "d2")} << QByteArray("gate") << both << "gww" << Drop{0, 2};
    QTest::newRow("the resume's save made") << Records{first, Save(-1, 3, "gate", "d2")} << QByteArray("d2") << both
                                            << "hhh" << Drop{0, 2};
    QTest::newRow("journal lacks a line") << Records{first, Save(3, 3, "d1", "d1", {}, 2)} << QByteArray("d1")
                                          << Present{} << "HHh" << Drop{};
    QTest::newRow("no record") << Records{} << QByteArray("d0") << Present{} << "" << Drop{};
}

void IntakeLogTest::decisions()
{
    QFETCH(std::vector<SaveRecord>, records);
    QFETCH(QByteArray, cache);
    QFETCH(Present, present);
    QFETCH(QString, fates);
    QFETCH(std::vector<qint64>, drop);
    const Recovery recovery = Recover(records, cache, present);
    QCOMPARE(Letters(recovery), fates);
    QCOMPARE(recovery.drop, drop);
}

namespace {

// A run as the collector writes it, with what is true at each moment a stop
// may come. Turn 1 takes a.xml and b.xml; the gate then saves; turn 2 takes
// the first slice of the large c.xml, turn 3 its second.
struct Moment {
    const char *name;
    std::vector<SaveRecord> records;
    std::set<qint64> held;         // the commands data.cds holds
    QByteArray cache;              // its digest
    QStringList setAside;          // files renamed as taken, still there
    QStringList inFolder;          // files still under their own name
};

const TakenFile kA = File("a.xml", 0, {Block("A1"), Release("A2")});
const TakenFile kB = File("b.xml", 2, {Release("B1")});
const TakenFile kC = File("c.xml", 3, {Block("C1"), Release("C2"), Block("C3"), Release("C4")});

std::vector<Moment> MomentsOfARun()
{
    const SaveRecord s1 = Save(0, 3, "d0", "d1", {kA, kB});
    const SaveRecord s2 = Save(3, 5, "gate", "d2", {kC}, 3);
    const SaveRecord s3 = Save(5, 7, "d2", "d3", {}, 5);
    const std::set<qint64> turn1{0, 1, 2};
    const std::set<qint64> turn2{0, 1, 2, 3, 4};
    const std::set<qint64> all{0, 1, 2, 3, 4, 5, 6};
    return {
        {"before anything", {}, {}, "d0", {}, {"a.xml", "b.xml"}},
        {"first record written", {s1}, {}, "d0", {}, {"a.xml", "b.xml"}},
        {"files set aside", {s1}, {}, "d0", {"a.xml", "b.xml"}, {}},
        {"first save made", {s1}, turn1, "d1", {"a.xml", "b.xml"}, {}},
        {"first files gone", {s1}, turn1, "d1", {}, {}},
        {"the gate saved", {s1}, turn1, "gate", {}, {"c.xml"}},
        {"second record written", {s1, s2}, turn1, "gate", {}, {"c.xml"}},
        {"large file set aside", {s1, s2}, turn1, "gate", {"c.xml"}, {}},
        {"first slice saved", {s1, s2}, turn2, "d2", {"c.xml"}, {}},
        {"first slice saved, the gate saved", {s1, s2}, turn2, "gate 2", {"c.xml"}, {}},
        {"second record written", {s1, s2, s3}, turn2, "d2", {"c.xml"}, {}},
        {"second slice saved", {s1, s2, s3}, all, "d3", {"c.xml"}, {}},
        {"large file gone", {s1, s2, s3}, all, "d3", {}, {}},
    };
}

enum class Harm { None, Cut, ByteChanged, Deleted };

struct Finding {
    QStringList problems;
    int inDoubt = 0;
};

const TakenFile &FileNamed(const QString &name)
{
    return name == kA.name ? kA : name == kB.name ? kB : kC;
}

// Decides as start-up would on the log as found and checks the decision
// against the truth: no command data.cds holds is applied again (a block in
// doubt may be, finding its row), none it lacks is forgotten; a file still
// under its own name that the log no longer names is read as new, which is
// right only for commands data.cds lacks.
Finding Check(const Moment &moment, const QByteArray &log)
{
    const std::vector<SaveRecord> records = IntakeLog::Decode(log).records;
    std::set<QString> named;
    for (const SaveRecord &record : records)
        for (const TakenFile &file : record.taken)
            named.insert(file.name);
    Present present;
    std::vector<TakenFile> strays;
    for (const TakenFile &file : {kA, kB, kC}) {
        const bool there = moment.setAside.contains(file.name) || moment.inFolder.contains(file.name);
        if (there && named.count(file.name))
            present.insert(file.first, file.identity);
        else if (moment.setAside.contains(file.name))
            strays.push_back({file.name, file.identity, 0, file.commands});
    }
    const Recovery recovery = Recover(records, moment.cache, present, strays);
    // A stray's commands are numbered anew: back to their numbers in the run.
    std::map<qint64, const Recovery::Command *> decided;
    for (const Recovery::Command &command : recovery.commands) {
        qint64 index = command.index;
        for (const TakenFile &stray : recovery.strays)
            if (index >= stray.first && index < stray.first + qint64(stray.commands.size()))
                index = FileNamed(stray.name).first + index - stray.first;
        decided[index] = &command;
    }
    Finding finding;
    for (const TakenFile &file : {kA, kB, kC}) {
        if (!moment.held.count(file.first) && !moment.setAside.contains(file.name) && !moment.inFolder.contains(file.name))
            continue;  // not written yet
        const bool readAsNew = moment.inFolder.contains(file.name) && !named.count(file.name);
        for (qint64 index = file.first; index < file.first + qint64(file.commands.size()); ++index) {
            const bool held = moment.held.count(index) > 0;
            const auto found = decided.find(index);
            const QString number = QString::number(index);
            if (readAsNew) {
                if (held)
                    finding.problems.append(number + QStringLiteral(" read again as new"));
                continue;
            }
            if (found == decided.end()) {
                if (!held)
                    finding.problems.append(number + QStringLiteral(" forgotten"));
                continue;
            }
            const Recovery::Command &command = *found->second;
            finding.inDoubt += command.fate == Fate::ApplyAgain || command.fate == Fate::Withhold;
            if (held && command.fate == Fate::Apply)
                finding.problems.append(number + QStringLiteral(" applied twice"));
            if (held && command.fate == Fate::ApplyAgain && command.command.event != QLatin1String("C"))
                finding.problems.append(number + QStringLiteral(" applied again"));
            if (!held && command.fate == Fate::Held)
                finding.problems.append(number + QStringLiteral(" lost"));
        }
    }
    return finding;
}

}  // namespace

Q_DECLARE_METATYPE(Harm)

void IntakeLogTest::everyStateOfARunDecidedSafely_data()
{
    QTest::addColumn<int>("moment");
    QTest::addColumn<Harm>("harm");
    const std::vector<Moment> moments = MomentsOfARun();
    for (std::size_t moment = 0; moment < moments.size(); ++moment) {
        for (const auto &[harm, name] : {std::pair{Harm::None, "as left"}, std::pair{Harm::Cut, "cut at every length"},
                                         std::pair{Harm::ByteChanged, "each byte changed"},
                                         std::pair{Harm::Deleted, "deleted"}})
            QTest::addRow("%s, log %s", moments[moment].name, name) << int(moment) << harm;
    }
}

// As a stop leaves it the log decides every command exactly, without doubt,
// except where the gate saved while a large file was half taken. Harmed by
// hand, it may leave commands in doubt, but never applies one twice nor
// forgets one.
void IntakeLogTest::everyStateOfARunDecidedSafely()
{
    QFETCH(int, moment);
    QFETCH(Harm, harm);
    const Moment at = MomentsOfARun()[std::size_t(moment)];
    const QByteArray log = Encoded(at.records);
    std::vector<QByteArray> logs;
    if (harm == Harm::None)
        logs = {log};
    if (harm == Harm::Deleted)
        logs = {QByteArray()};
    for (qsizetype length = 0; harm == Harm::Cut && length < log.size(); ++length)
        logs.push_back(log.left(length));
    for (qsizetype byte = 0; harm == Harm::ByteChanged && byte < log.size(); ++byte) {
        QByteArray changed = log;
        changed[byte] = char(changed[byte] ^ 0x08);
        logs.push_back(changed);
    }
    for (const QByteArray &found : logs) {
        const Finding finding = Check(at, found);
        QVERIFY2(finding.problems.isEmpty(),
                 qPrintable(finding.problems.join(QStringLiteral(", ")) + QStringLiteral(" with log ") + QString::fromUtf8(found)));
        if (harm == Harm::None && QByteArray(at.name) != "first slice saved, the gate saved")
            QCOMPARE(finding.inDoubt, 0);
    }
}

QTEST_GUILESS_MAIN(IntakeLogTest)
#include "test_intake_log.moc"
