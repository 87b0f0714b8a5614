/*
 * Tests for the TXML command-file reader, in two ways. Most tests drop packets into the command
 * folder of a temporary program folder, set a TXML up the way the collector does, run
 * Executa_Carga, and then check the records (each one is ID_COMANDA|EVENTO), the log text, the
 * notices and which files are left. Other tests run whole collector passes through a CollectorRig
 * and check its cache file, its memo lines and the set-aside folder. A Platform fault hook makes
 * chosen file opens fail, and cleanup clears it after every test. FailingReader throws from a
 * chosen read to test how a pass that ends early behaves.
 */
#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"
#include "cache/base/RegionalFormat.h"
#include "intake/uTXML.h"
#include "tests/support/CacheRows.h"
#include "tests/support/CollectorRig.h"
#include "tests/support/CommandFiles.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <limits>
#include <optional>
#include <stdexcept>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Catraca;

using namespace CommandFiles;

namespace {

// The text that follows kReadFailure in the log when the packet to read has zero bytes; several
// tests compare the whole log against it.
const QString MissingPacket = QStringLiteral("Missing data provider or data packet");

// A command file whose one command names the file, so records show the order.
QByteArray CommandNamedAfter(const QString &fileName)
{
    // ID_COMANDA is the file name and EVENTO is always "L", so a record such as "a.xml|L" shows
    // which file it came from and the list order shows the read order.
    return Commands({{fileName, QStringLiteral("L")}});
}

// The two columns the reader looks up, for tests that build their own rows with XmlPacket.
const QList<Column> CommandColumns{{QStringLiteral("ID_COMANDA"), QStringLiteral("string"), 20},
                                   {QStringLiteral("EVENTO"), QStringLiteral("string"), 1}};

// A reader whose read of the n-th claimed file (counting from 1) lets an
// exception out, as a failing scan would.
class FailingReader : public TXML {
public:
    // Ours throws EDatabaseError, which the reader turns into its scan failure log text (see
    // scanFailure); Foreign throws std::runtime_error, which foreignExceptionsPassThrough expects
    // to escape Executa_Carga.
    enum class Kind { Ours, Foreign };
    FailingReader(int failingRead, Kind kind) : failingRead_(failingRead), kind_(kind) {}

protected:
    void Le_Arquivo() override
    {
        // reads_ counts calls across passes and is never reset, so exactly one call fails per
        // reader. With failingRead 1, the first pass throws on its first read and every later read
        // goes through.
        if (++reads_ == failingRead_) {
            if (kind_ == Kind::Ours)
                throw EDatabaseError(QStringLiteral("disk gone"));
            throw std::runtime_error("not ours");
        }
        // Reads that do not fail go to the real parser, so the records come from the base class.
        TXML::Le_Arquivo();
    }

private:
    int failingRead_;
    Kind kind_;
    int reads_ = 0;
};

// What entriesThatCannotBeTaken puts at a.xml. The first six are not regular files; the last two
// are regular files whose sizes sit on either side of TXML::kMaxCommandFileBytes.
enum class Entry { LinkInside, DanglingLink, LinkToAFolder, Junction, LinkToEndlessDevice, Pipe, OverLimit, AtLimit };

// The kind of link an entry is, if it is one.
std::optional<LinkKind> LinkKindOf(Entry entry)
{
    // Only the link entries map to a kind, so the test asks WhyNoLink only for entries that need
    // the platform to make links.
    switch (entry) {
    case Entry::LinkInside:
    case Entry::DanglingLink:
    case Entry::LinkToAFolder: return LinkKind::Symbolic;
    case Entry::Junction: return LinkKind::Junction;
    default: return std::nullopt;
    }
}

// Makes the entry at `path`; its size, where it is a regular file.
qint64 MakeEntry(Entry entry, const ProgramFolderFixture &folder, const QString &path)
{
    const qint64 limit = TXML::kMaxCommandFileBytes;
    // Each branch throws std::runtime_error when the entry cannot be made, so a row fails loudly
    // rather than testing a missing entry; entries that are not regular files give 0.
    switch (entry) {
    case Entry::LinkInside:
        // The target has a .txt name, which a pass never reads, so only the link named a.xml could
        // lead the reader to it.
        Drop(folder, QStringLiteral("t.txt"), CommandNamedAfter(QStringLiteral("t.txt")));
        return MakeLink(LinkKind::Symbolic, QStringLiteral("t.txt"), path) ? 0 : throw std::runtime_error("link");
    case Entry::DanglingLink:
        // Nothing named "nowhere" is ever made, so this link is left dangling.
        return MakeLink(LinkKind::Symbolic, QStringLiteral("nowhere"), path) ? 0 : throw std::runtime_error("link");
    case Entry::LinkToAFolder:
    case Entry::Junction:
        // The target folder sits in the program folder, outside the command folder.
        QDir().mkpath(folder.file(QStringLiteral("elsewhere")));
        // LinkKindOf has a value for both of these entries, so the dereference holds.
        return MakeLink(*LinkKindOf(entry), folder.file(QStringLiteral("elsewhere")), path)
            ? 0 : throw std::runtime_error("link");
    case Entry::LinkToEndlessDevice:
        // Only rows outside Windows use this entry; the link leads to a device that never reaches
        // end of file.
        return QFile::link(QStringLiteral("/dev/zero"), path) ? 0 : throw std::runtime_error("link");
    case Entry::Pipe:
#ifdef Q_OS_WIN
        throw std::runtime_error("no FIFO on Windows");
#else
        // The 0666 mode is still narrowed by the process umask.
        return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0 ? 0 : throw std::runtime_error("fifo");
#endif
    case Entry::OverLimit:
    case Entry::AtLimit: {
        // A binary packet's magic, then zeros up to the size (sparse, so it
        // costs no disk space).
        QFile big(Drop(folder, QStringLiteral("a.xml"), QByteArray::fromHex("9619E0BD")));
        // AtLimit makes a file exactly at the limit and OverLimit one byte past it, which tests
        // the boundary: the first is read and refused, the second is set aside without being read.
        const qint64 size = entry == Entry::AtLimit ? limit : limit + 1;
        // The && chain stops at the first step that fails; the file is opened before setFileTime
        // because QFileDevice::setFileTime works only on an open file.
        const bool made = big.resize(size) && big.open(QIODevice::ReadWrite)
            && big.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        return made ? size : throw std::runtime_error("resize");
    }
    }
    return 0;
}

}  // namespace

// Each private slot is a Qt Test function; a name ending in _data supplies the rows for the
// function of the same name.
class ReaderTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, so a fault hook set by one test never makes opens fail in
    // the next.
    void cleanup() { Platform::SetFaultHookForTests(nullptr); }

    void readsOneFile_data();
    void readsOneFile();
    void readFailures_data();
    void readFailures();
    void emptyColumnNameLooksNothingUp();
    void passTakesNamesInOrder_data();
    void passTakesNamesInOrder();
    void logReflectsLastFileOfPass_data();
    void logReflectsLastFileOfPass();
    void passWithoutClaimKeepsListAndLog_data();
    void passWithoutClaimKeepsListAndLog();
    void eachReadingPassStartsWithEmptyList();
    void zeroByteFileNeverRereadsPreviousRows_data();
    void zeroByteFileNeverRereadsPreviousRows();
    void entriesThatCannotBeTaken_data();
    void entriesThatCannotBeTaken();
    void nameThatIsNotUtf8IsTaken();
    void nameOutsideTheCodePageIsTaken();
    void readOnlyCommandFileIsTaken();
    void failedReadMovesOnToNextEntry_data();
    void failedReadMovesOnToNextEntry();
    void scanFailure_data();
    void scanFailure();
    void foreignExceptionsPassThrough();
    void listIndexBounds_data();
    void listIndexBounds();
};

void ReaderTest::readsOneFile_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QStringList>("records");

    // Each row is a packet and the records it must give, in row order.
    QTest::newRow("three rows") << Commands({{"0001", "L"}, {"0002", "C"}, {"0003", "L"}})
                                << QStringList{"0001|L", "0002|C", "0003|L"};
    QTest::newRow("no rows") << Commands({}) << QStringList{};
    QTest::newRow("lower-case columns")
        << XmlPacket({{"id_comanda", "string", 20}, {"evento", "string", 1}}, {Row{{"77", "C"}}})
        << QStringList{"77|C"};
    // A row {"L","Ana","A9"} under the columns EVENTO, NOME, ID_COMANDA gives "A9|L", so the
    // reader finds columns by name, not by position.
    QTest::newRow("other columns ignored, any order")
        << XmlPacket({{"EVENTO", "string", 1}, {"NOME", "string", 30}, {"ID_COMANDA", "string", 20}},
                     {Row{{"L", "Ana", "A9"}}, Row{{"C", "Bia", "B8"}}})
        << QStringList{"A9|L", "B8|C"};
    // Integer ids, negative ones included, come out as their decimal text.
    QTest::newRow("integer ID_COMANDA")
        << XmlPacket({{"ID_COMANDA", "i4", 0}, {"EVENTO", "string", 1}}, {Row{{"42", "L"}}, Row{{"-7", "C"}}})
        << QStringList{"42|L", "-7|C"};
    QTest::newRow("blank values read as empty")
        << XmlPacket(CommandColumns, {Row{{"5", QString()}}, Row{{QString(), "L"}}})
        << QStringList{"5|", "|L"};
    QTest::newRow("8-bit text with references")
        << XmlPacket(CommandColumns, {Row{{QStringLiteral("Açaí&<1>"), "L"}}})
        << QStringList{QStringLiteral("Açaí&<1>|L")};
    QTest::newRow("UTF-8 declared")
        << XmlPacket(CommandColumns, {Row{{QStringLiteral("Ção€"), "C"}}}, Encoding::Utf8)
        << QStringList{QStringLiteral("Ção€|C")};
    // Rows that carry change-log data still come out as plain records.
    QTest::newRow("change-log rows")
        << XmlPacket(CommandColumns,
                     {Row{{"10", "L"}, 4}, Row{{"11", "C"}, 4}},
                     Encoding::Ansi, QStringLiteral("CHANGE_LOG=\"1 0 4 2 0 4\""))
        << QStringList{"10|L", "11|C"};
    QTest::newRow("binary, string id") << BinaryCommands({{"X1", "L"}, {"X2", "C"}}, false)
                                       << QStringList{"X1|L", "X2|C"};
    QTest::newRow("binary, integer id") << BinaryCommands({{"123", "C"}}, true) << QStringList{"123|C"};
    // A FixedChar id "AB   " and an event "L " lose their trailing blanks and give "AB|L".
    QTest::newRow("fixed-width id padded with blanks")
        << XmlPacket({{"ID_COMANDA", "string", 5, "FixedChar"}, {"EVENTO", "string", 1}}, {Row{{"AB   ", "L "}}})
        << QStringList{"AB|L"};
    // A 26-letter id in a column 3 wide comes out as its first three letters, "ABC".
    QTest::newRow("id wider than its column")
        << XmlPacket({{"ID_COMANDA", "string", 3}, {"EVENTO", "string", 1}}, {Row{{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "C"}}})
        << QStringList{"ABC|C"};
    QTest::newRow("binary, padded id") << BinaryCommands({{"AB   ", "L"}}, false) << QStringList{"AB|L"};
}

void ReaderTest::readsOneFile()
{
    QFETCH(QByteArray, packet);
    QFETCH(QStringList, records);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    Drop(folder, QStringLiteral("a.xml"), packet);

    // Executa_Carga is true whenever the pass read some file, even one whose packet was then
    // refused.
    QVERIFY(reader.Executa_Carga());

    QCOMPARE(RecordsOf(reader), records);
    QCOMPARE(reader.GetLog(), QString());
    // The reader leaves the file where it is.
    QCOMPARE(EntriesLeft(folder), QStringList{"a.xml"});  // taking it away is the collector's
    QCOMPARE(reader.Local(), folder.file(QStringLiteral("XML")));
}

void ReaderTest::readFailures_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("message");  // empty: whatever the engine says

    // A zero-byte file gives the fixed MissingPacket text.
    QTest::newRow("zero bytes") << QByteArray() << MissingPacket;
    QTest::newRow("missing EVENTO")
        << XmlPacket({{"ID_COMANDA", "string", 20}}, {Row{{"1"}}}) << QStringLiteral("Field 'EVENTO' not found");
    // With both columns missing, the message names ID_COMANDA, so ID_COMANDA is looked up before
    // EVENTO.
    QTest::newRow("neither column: ID_COMANDA first")
        << XmlPacket({{"NOME", "string", 20}}, {Row{{"x"}}}) << QStringLiteral("Field 'ID_COMANDA' not found");
    // An empty message only requires that some text follows kReadFailure.
    QTest::newRow("not a packet") << QByteArray("hello, gate") << QString();
    // The packet is cut after its first 60 bytes.
    QTest::newRow("truncated packet") << Commands({{"1", "L"}}).left(60) << QString();
}

void ReaderTest::readFailures()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, message);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    Drop(folder, QStringLiteral("a.xml"), packet);

    QVERIFY(reader.Executa_Carga());

    QVERIFY2(reader.GetLog().startsWith(kReadFailure), qPrintable(reader.GetLog()));
    if (message.isEmpty())
        QVERIFY(reader.GetLog().size() > kReadFailure.size());
    else
        QCOMPARE(reader.GetLog(), kReadFailure + message);
    // A refused file adds no records, and the client dataset is left closed.
    QCOMPARE(reader.CountLista(), 0);
    QVERIFY(!reader.XML_Client()->Active());
}

void ReaderTest::emptyColumnNameLooksNothingUp()
{
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    // With the second field name empty, no EVENTO lookup happens, so a packet without that column
    // reads with an empty second value: "1|", "2|".
    reader.SetrFieldName02(QString());
    Drop(folder, QStringLiteral("a.xml"), XmlPacket({{"ID_COMANDA", "string", 20}}, {Row{{"1"}}, Row{{"2"}}}));

    QVERIFY(reader.Executa_Carga());

    QCOMPARE(reader.GetLog(), QString());
    QCOMPARE(RecordsOf(reader), (QStringList{"1|", "2|"}));
}

void ReaderTest::passTakesNamesInOrder_data()
{
    // An entry is dropped as a command file unless it ends in '/', in which case it is made as a
    // folder.
    QTest::addColumn<QStringList>("entries");  // a trailing separator makes a folder
    QTest::addColumn<QStringList>("readInOrder");

    // b.xml is dropped first but a.xml is read first, so the order comes from the names and not
    // from when the files were made.
    QTest::newRow("two files") << QStringList{"b.xml", "a.xml"} << QStringList{"a.xml", "b.xml"};
    // Sorting ignores case: a.XML, B.xml, c.xml.
    QTest::newRow("case ignored in order")
        << QStringList{"c.xml", "B.xml", "a.XML"} << QStringList{"a.XML", "B.xml", "c.xml"};
    // Hidden names are read, and ".b.xml" sorts before "a.xml"; an upper-case ".XML" extension is
    // taken too.
    QTest::newRow("hidden and upper-case names")
        << QStringList{"C.XML", ".b.xml", "a.xml"} << QStringList{".b.xml", "a.xml", "C.XML"};
    // Only names ending in .xml in any case are read; "a.xml.bak", "a.txt" and a bare "xml" are
    // left alone.
    QTest::newRow("other names not read") << QStringList{"a.xml.bak", "a.txt", "x.xml", "xml"} << QStringList{"x.xml"};
    QTest::newRow("folder named x.xml not read") << QStringList{"x.xml/", "y.xml"} << QStringList{"y.xml"};
}

void ReaderTest::passTakesNamesInOrder()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, readInOrder);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    // The command folder must exist before the loop, because a row may begin with a folder entry
    // that mkdir makes inside it.
    QDir().mkpath(CommandFolder(folder));
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(CommandFolder(folder)).mkdir(entry.chopped(1)));
        else
            Drop(folder, entry, CommandNamedAfter(entry));
    }

    // The pass reports true exactly when the row expects some file to be read.
    QCOMPARE(reader.Executa_Carga(), !readInOrder.isEmpty());

    QStringList expected;
    for (const QString &name : readInOrder)
        expected.append(name + QStringLiteral("|L"));
    QCOMPARE(RecordsOf(reader), expected);
}

void ReaderTest::logReflectsLastFileOfPass_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("records");

    const QByteArray good = Commands({{"G", "L"}});
    const QByteArray noEvent = XmlPacket({{"ID_COMANDA", "string", 20}}, {Row{{"N"}}});
    // A good last file clears the log left by an earlier failure.
    QTest::newRow("failure then good") << noEvent << good << QString() << QStringList{"G|L"};
    // A failure in the last file sets the log while the earlier good records stay in the list.
    QTest::newRow("good then failure") << good << noEvent << kReadFailure + "Field 'EVENTO' not found"
                                       << QStringList{"G|L"};
    // With two failures, only the second file's text (zero bytes) stays in the log.
    QTest::newRow("two failures") << QByteArray("junk") << QByteArray() << kReadFailure + MissingPacket
                                  << QStringList{};
}

void ReaderTest::logReflectsLastFileOfPass()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, log);
    QFETCH(QStringList, records);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    Drop(folder, QStringLiteral("1.xml"), first);
    Drop(folder, QStringLiteral("2.xml"), second);

    QVERIFY(reader.Executa_Carga());

    QCOMPARE(reader.GetLog(), log);
    QCOMPARE(RecordsOf(reader), records);
}

void ReaderTest::passWithoutClaimKeepsListAndLog_data()
{
    QTest::addColumn<QString>("condition");
    QTest::newRow("no folder XML") << "no folder";
    QTest::newRow("empty folder XML") << "empty";
    QTest::newRow("only other names") << "other names";
}

// A pass that reads nothing changes nothing: the failure text of the last
// read stays in the log and the records stay in the list.
void ReaderTest::passWithoutClaimKeepsListAndLog()
{
    QFETCH(QString, condition);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    // a.xml sorts first, so after this pass the list holds its records and the log holds b.xml's
    // failure.
    Drop(folder, QStringLiteral("a.xml"), Commands({{"A", "L"}, {"B", "C"}}));
    Drop(folder, QStringLiteral("b.xml"), QByteArray("not a packet"));
    QVERIFY(reader.Executa_Carga());
    const QString failure = reader.GetLog();
    QVERIFY(failure.startsWith(kReadFailure));
    // Both files are removed so the next pass finds nothing to claim.
    for (const char *name : {"a.xml", "b.xml"})
        QVERIFY(QFile::remove(CommandFolder(folder) + Platform::PathSeparator() + name));

    // "empty" leaves the command folder existing with nothing in it.
    if (condition == QLatin1String("no folder"))
        QVERIFY(QDir(CommandFolder(folder)).removeRecursively());
    else if (condition == QLatin1String("other names"))
        Drop(folder, QStringLiteral("c.xml.part"), Commands({{"C", "L"}}));

    // A pass that claims nothing returns false.
    QVERIFY(!reader.Executa_Carga());
    QCOMPARE(reader.GetLog(), failure);
    QCOMPARE(RecordsOf(reader), (QStringList{"A|L", "B|C"}));
}

void ReaderTest::eachReadingPassStartsWithEmptyList()
{
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    Drop(folder, QStringLiteral("a.xml"), Commands({{"A", "L"}, {"B", "C"}}));
    QVERIFY(reader.Executa_Carga());
    QVERIFY(QFile::remove(CommandFolder(folder) + Platform::PathSeparator() + "a.xml"));
    Drop(folder, QStringLiteral("b.xml"), Commands({{"C", "L"}}));

    // The second pass starts from an empty list, so A|L and B|C from the first pass are gone.
    QVERIFY(reader.Executa_Carga());

    QCOMPARE(RecordsOf(reader), QStringList{"C|L"});
}

void ReaderTest::zeroByteFileNeverRereadsPreviousRows_data()
{
    QTest::addColumn<QByteArray>("previous");
    QTest::newRow("after a good file") << Commands({{"A", "L"}, {"B", "C"}});
    QTest::newRow("after a refused packet") << QByteArray("junk");
    QTest::newRow("after a packet without EVENTO") << XmlPacket({{"ID_COMANDA", "string", 20}}, {Row{{"1"}}});
    QTest::newRow("after another empty file") << QByteArray();
}

void ReaderTest::zeroByteFileNeverRereadsPreviousRows()
{
    QFETCH(QByteArray, previous);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    // Every row's first file is read before the zero-byte file, whatever that first read's
    // outcome.
    Drop(folder, QStringLiteral("a.xml"), previous);
    QVERIFY(reader.Executa_Carga());
    QVERIFY(QFile::remove(CommandFolder(folder) + Platform::PathSeparator() + "a.xml"));
    Drop(folder, QStringLiteral("b.xml"), QByteArray());

    QVERIFY(reader.Executa_Carga());

    // The zero-byte file gives the MissingPacket failure and an empty list, never the rows left by
    // the previous read.
    QCOMPARE(reader.GetLog(), kReadFailure + MissingPacket);
    QCOMPARE(reader.CountLista(), 0);
}

void ReaderTest::entriesThatCannotBeTaken_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("staysInPlace");
    QTest::addColumn<QString>("notice");  // the start of the one line it gets; empty: none
    QTest::addColumn<QString>("log");     // the start of the reader's log text

    // The notice for an entry that is not a regular file; setAside is the start of the notice for
    // a file set aside.
    const QString ignored = QStringLiteral("Arquivo XML ignorado, não é um arquivo comum: a.xml");
    const QString setAside = QStringLiteral("Arquivo XML posto de lado em ");
    QTest::newRow("link to a command file beside it") << int(Entry::LinkInside) << true << ignored << QString();
    QTest::newRow("link that leads nowhere") << int(Entry::DanglingLink) << true << ignored << QString();
    QTest::newRow("link to a folder") << int(Entry::LinkToAFolder) << true << ignored << QString();
#ifdef Q_OS_WIN
    QTest::newRow("junction to a folder") << int(Entry::Junction) << true << ignored << QString();
#else
    QTest::newRow("link to /dev/zero") << int(Entry::LinkToEndlessDevice) << true << ignored << QString();
    QTest::newRow("pipe") << int(Entry::Pipe) << true << ignored << QString();
#endif
    // One byte past the limit, the file is set aside whole and gets one notice.
    QTest::newRow("one byte over 16 MiB") << int(Entry::OverLimit) << false << setAside << QString();
    // At the limit, the file is read, the packet is refused, and the log starts with kReadFailure
    // with no notice.
    QTest::newRow("exactly 16 MiB, read and refused") << int(Entry::AtLimit) << false << QString() << kReadFailure;
}

// No entry of the command folder stops the intake: what is not a regular file
// stays where it is with one log line, and what can never be read whole is
// set aside whole beside the folder. The command file beside it is taken in
// the same pass.
void ReaderTest::entriesThatCannotBeTaken()
{
    QFETCH(int, entry);
    QFETCH(bool, staysInPlace);
    QFETCH(QString, notice);
    QFETCH(QString, log);
    CollectorRig rig;
    // Link rows are skipped where the platform cannot make that kind of link.
    if (const std::optional<LinkKind> kind = LinkKindOf(Entry(entry))) {
        const QString why = WhyNoLink(*kind);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    const QString path = CommandFolder(rig.folder) + Platform::PathSeparator() + QStringLiteral("a.xml");
    // 0.xml is a good command file that sorts before a.xml, so the cache must show it was taken in
    // the same pass.
    Drop(rig.folder, QStringLiteral("0.xml"), CommandNamedAfter(QStringLiteral("0.xml")));
    const qint64 size = MakeEntry(Entry(entry), rig.folder, path);

    // One collector pass: read, cache and memo.
    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"0.xml|L"});
    // The last memo line is the pass's log, and every line before it is a notice.
    QVERIFY2(rig.memo.lines.last().startsWith(log), qPrintable(rig.memo.lines.last()));
    const QStringList notices = rig.memo.lines.mid(0, rig.memo.lines.size() - 1);
    QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty())
        QVERIFY2(notices.first().startsWith(notice), qPrintable(notices.first()));
    // The filter keeps only .xml names, because t.txt stays in the folder for the LinkInside row.
    QCOMPARE(EntriesLeft(rig.folder).filter(QStringLiteral(".xml")), staysInPlace ? QStringList{"a.xml"} : QStringList());
    // Set-aside files go to XMLRecusados in the program folder, under a name that ends in "
    // a.xml".
    const QFileInfoList refused = QDir(rig.folder.file(QStringLiteral("XMLRecusados"))).entryInfoList(QDir::Files);
    QCOMPARE(refused.size(), staysInPlace ? 0 : 1);
    if (!staysInPlace) {
        QVERIFY(refused.first().fileName().endsWith(QStringLiteral(" a.xml")));
        // The set-aside file keeps the size MakeEntry gave it.
        QCOMPARE(refused.first().size(), size);
    }

    // Told once: the next passes add nothing while it stays.
    rig.collector->ThisOnTimer(nullptr);
    // The second pass adds only its log line: the notices before, the first log line, and one new
    // line.
    QCOMPARE(rig.memo.lines.size(), notices.size() + 2);
}

// A name in Latin-1 on a UTF-8 system, as an old share may give.
void ReaderTest::nameThatIsNotUtf8IsTaken()
{
#ifdef Q_OS_WIN
    QSKIP("names are UTF-16 there");
#else
    CollectorRig rig;
    Drop(rig.folder, QStringLiteral("placeholder.xml"), Commands({{"E", "L"}}));
    const QByteArray xml = QFile::encodeName(CommandFolder(rig.folder));
    // The rename uses raw bytes because the new name contains a byte that is not valid UTF-8 and
    // so cannot be built as a QString.
    QVERIFY(::rename((xml + "/placeholder.xml").constData(), (xml + "/caf\xe9.xml").constData()) == 0);

    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"E|L"});
    // The command folder holds no file after the pass, so the oddly named file was removed.
    QCOMPARE(QDir(CommandFolder(rig.folder)).entryList(QDir::Files | QDir::System), QStringList());
#endif
}

void ReaderTest::nameOutsideTheCodePageIsTaken()
{
    CollectorRig rig;
    // A name with characters from several scripts, one of them beyond the Basic Multilingual
    // Plane.
    Drop(rig.folder, QStringLiteral("\u0436\u0443\u0440\u4e2d\U0001F600.xml"), Commands({{"U", "C"}}));

    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"U|C"});
    // The memo has only the pass's empty log line: no notice.
    QCOMPARE(rig.memo.lines, QStringList{QString()});
    QCOMPARE(EntriesLeft(rig.folder), QStringList());
}

// The tab system, or a copy from a CD, may leave a command file read-only.
// Windows deletes no read-only file, where POSIX asks only the folder: the
// file layer clears the mark before it deletes, or the file would stay.
void ReaderTest::readOnlyCommandFileIsTaken()
{
    CollectorRig rig;
    const QString path = Drop(rig.folder, QStringLiteral("r.xml"), Commands({{"R", "L"}}));
    // The file keeps only read permissions.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));

    // A second pass checks that the file is gone and is not taken twice; the cache holds R|L once.
    rig.collector->ThisOnTimer(nullptr);
    rig.collector->ThisOnTimer(nullptr);

    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"R|L"});
    QCOMPARE(EntriesLeft(rig.folder), QStringList());
}

void ReaderTest::failedReadMovesOnToNextEntry_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<bool>("result");

    QTest::newRow("first") << "a.xml" << QStringList{"b.xml|L", "c.xml|L"} << true;
    QTest::newRow("middle") << "b.xml" << QStringList{"a.xml|L", "c.xml|L"} << true;
    QTest::newRow("last") << "c.xml" << QStringList{"a.xml|L", "b.xml|L"} << true;
    // ".xml" matches every name, so all three opens fail, nothing is read and the pass returns
    // false.
    QTest::newRow("every") << ".xml" << QStringList{} << false;
}

// A file whose read fails, perhaps for a while only, stays for a later pass
// with one notice; the pass goes on with the next.
void ReaderTest::failedReadMovesOnToNextEntry()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, records);
    QFETCH(bool, result);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    const QStringList names{"a.xml", "b.xml", "c.xml"};
    for (const QString &name : names)
        Drop(folder, name, CommandNamedAfter(name));
    // The hook returns true to make the Open of a path ending in `failing` fail.
    Platform::SetFaultHookForTests([failing](Platform::FileOperation operation, const QString &path) {
        return operation == Platform::FileOperation::Open && path.endsWith(failing);
    });

    QCOMPARE(reader.Executa_Carga(), result);

    QCOMPARE(RecordsOf(reader), records);
    const QStringList notices = reader.TakeNotices();
    // One notice for each file that was not read: three minus the records taken.
    QCOMPARE(notices.size(), 3 - records.size());
    for (const QString &notice : notices)
        QVERIFY2(notice.startsWith(QStringLiteral("Arquivo XML não pôde ser lido, fica na pasta: ")), qPrintable(notice));
}

void ReaderTest::scanFailure_data()
{
    QTest::addColumn<int>("failingRead");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("records");

    // When the first read throws, nothing has been read, so the pass is false; when the second
    // throws, a.xml has already been read, so it is true.
    QTest::newRow("first read") << 1 << false << QStringList{};
    QTest::newRow("second read") << 2 << true << QStringList{"a.xml|L"};
}

// An exception that a read lets out ends the pass: the log text is the scan's
// failure text, and the entries not reached are read by the next pass.
void ReaderTest::scanFailure()
{
    QFETCH(int, failingRead);
    QFETCH(bool, result);
    QFETCH(QStringList, records);
    ProgramFolderFixture folder;
    FailingReader reader(failingRead, FailingReader::Kind::Ours);
    ConfigureLikeTheCollector(reader);
    Drop(folder, QStringLiteral("a.xml"), CommandNamedAfter(QStringLiteral("a.xml")));
    Drop(folder, QStringLiteral("b.xml"), CommandNamedAfter(QStringLiteral("b.xml")));

    // The log holds the time to the second, so every whole second from `before` (rounded down) to
    // `after` is accepted. For example, 10:00:00.900 to 10:00:01.100 gives 10:00:00 and 10:00:01.
    const QDateTime before = QDateTime::currentDateTime();
    QCOMPARE(reader.Executa_Carga(), result);
    const QDateTime after = QDateTime::currentDateTime();

    QStringList possibleTexts;
    for (QDateTime moment = before.addMSecs(-before.time().msec()); moment <= after; moment = moment.addSecs(1)) {
        possibleTexts.append(QStringLiteral("Erro na Coletada o arquivo XML erro:disk gone, Date")
                             + RegionalFormat::ShortDate(moment.date()) + QStringLiteral(" ,")
                             + RegionalFormat::LongTime(moment.time()));
    }
    QVERIFY2(possibleTexts.contains(reader.GetLog()), qPrintable(reader.GetLog()));
    QCOMPARE(RecordsOf(reader), records);

    // Neither file was removed, and FailingReader does not fail again, so this pass reads both and
    // clears the log.
    QVERIFY(reader.Executa_Carga());
    QCOMPARE(RecordsOf(reader), (QStringList{"a.xml|L", "b.xml|L"}));
    QCOMPARE(reader.GetLog(), QString());
}

void ReaderTest::foreignExceptionsPassThrough()
{
    ProgramFolderFixture folder;
    FailingReader reader(1, FailingReader::Kind::Foreign);
    ConfigureLikeTheCollector(reader);
    Drop(folder, QStringLiteral("a.xml"), CommandNamedAfter(QStringLiteral("a.xml")));

    // The foreign exception leaves Executa_Carga and is not caught, so it writes no log text.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, reader.Executa_Carga());
    QCOMPARE(reader.GetLog(), QString());
}

void ReaderTest::listIndexBounds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("record");  // empty: null

    // Negative indexes throw; indexes 0 and 1 give the records; the count and anything past it
    // give null with no exception.
    QTest::newRow("-1") << -1 << true << QString();
    QTest::newRow("min") << std::numeric_limits<int>::min() << true << QString();
    QTest::newRow("0") << 0 << false << "A|L";
    QTest::newRow("last") << 1 << false << "B|C";
    QTest::newRow("count") << 2 << false << QString();
    QTest::newRow("max") << std::numeric_limits<int>::max() << false << QString();
}

void ReaderTest::listIndexBounds()
{
    QFETCH(int, index);
    QFETCH(bool, throws);
    QFETCH(QString, record);
    ProgramFolderFixture folder;
    TXML reader;
    ConfigureLikeTheCollector(reader);
    Drop(folder, QStringLiteral("a.xml"), Commands({{"A", "L"}, {"B", "C"}}));
    QVERIFY(reader.Executa_Carga());

    if (throws) {
        try {
            // GetItemLista must throw for this index; reaching QFAIL means it did not.
            reader.GetItemLista(index);
            QFAIL("no exception");
        } catch (const EArgumentOutOfRangeException &error) {
            QCOMPARE(error.Message(), QStringLiteral("Argument out of range"));
        }
        // SetItemLista applies the same negative-index rule.
        QVERIFY_THROWS_EXCEPTION(EArgumentOutOfRangeException, reader.SetItemLista(index, nullptr));
        return;
    }
    const PGravaXML found = reader.GetItemLista(index);
    // A null item is compared as an empty string.
    QCOMPARE(found ? found->Field01 + '|' + found->Field02 : QString(), record);
    // Beyond the end, replacing does nothing.
    TGrava_XML replacement{QStringLiteral("R"), QStringLiteral("L")};
    // Within range, the replacement takes the slot; past the end, nothing changes.
    reader.SetItemLista(index, &replacement);
    if (found) {
        QCOMPARE(reader.GetItemLista(index), &replacement);
        // The original item is put back before `replacement`, a local, goes out of scope.
        reader.SetItemLista(index, found);
    }
    // The count stays 2 either way, so a set past the end never adds an item.
    QCOMPARE(reader.CountLista(), 2);
}

// Builds a main with a QCoreApplication that runs every test function of ReaderTest.
QTEST_GUILESS_MAIN(ReaderTest)
#include "test_reader.moc"
