/*
 * Qt Test suite for the ReleaseCache dataset. It checks the design-time packet, loading data.cds
 * at start-up, round trips in binary and XML, and saves when the table is closed, when a write
 * fails, or when the cache file was replaced on disk. The anonymous-namespace helpers turn a
 * spaced layout string into expected bytes, replay the collector's locate-then-edit-or-insert
 * step, and encode two-row packets with one column altered so that load errors can be provoked.
 * Every test creates a ProgramFolderFixture before any cache, and FilePath resolves into that
 * folder. Each `_data` slot feeds the slot of the same name through QFETCH.
 */
#include "cache/base/Exceptions.h"
#include "cache/packet/PacketCodec.h"
#include "cache/base/Platform.h"
#include "cache/ReleaseCache.h"
#include "tests/support/CacheRows.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/TestSupport.h"

#include <QtTest>
#include <functional>

using namespace Catraca;

namespace {

// Bytes written as the layout table lists them: hex pairs, and 'text' for
// names and values.
QByteArray BytesOf(const QString &layout)
{
    // Splitting on single spaces with SkipEmptyParts drops the extra spaces that group the table
    // visually. Because of that split, a quoted name cannot itself contain a space. For example
    // "02 'ID'" yields three bytes: 0x02, 'I', 'D'.
    QByteArray bytes;
    for (const QString &token : layout.split(' ', Qt::SkipEmptyParts)) {
        // A quoted token loses its first and last character, so 'WIDTH' contributes the five
        // letters, encoded as Latin-1.
        if (token.startsWith('\''))
            bytes += token.mid(1, token.size() - 2).toLatin1();
        else
            bytes += char(token.toInt(nullptr, 16));
    }
    return bytes;
}

// Expected bytes of the empty cache packet, written in BytesOf notation.
// designTimePacketIsTheEmptyCache also pins its decoded length at 137.
const char *const kEmptyCacheLayout =
    "96 19 E0 BD  01 00 00 00  18 00 00 00  03 00  00 00 00 00  03 00 00 00  89 00 "
    "02 'ID' 04 00 01 00  02 00  01 00  07 'SUBTYPE' 02 00 49 00  08 00 'Autoinc' 00 "
    "09 'COD_BARRA' 01 00 49 00  00 00  01 00  05 'WIDTH' 02 00 02 00  0A 00 "
    "06 'EVENTO' 01 00 49 00  00 00  01 00  05 'WIDTH' 02 00 02 00  01 00 "
    "01 00  0C 'AUTOINCVALUE' 04 00 01 00  01 00 00 00";

// What the collector does with one command row.
void Apply(TClientDataSet &table, const QString &barcode, const QString &event)
{
    // The case-insensitive partial-key search means a second Apply with the same barcode edits the
    // existing row instead of adding one. Because the key is partial, a barcode that is a prefix
    // of a stored one also matches.
    if (table.Locate("COD_BARRA", barcode, loCaseInsensitive | loPartialKey))
        table.Edit();
    else
        table.Insert();
    // ID is never assigned here. The tests show the table numbering rows itself from its autoinc
    // counter, and the ID field is read-only.
    table.FieldByName("COD_BARRA")->SetAsString(barcode);
    table.FieldByName("EVENTO")->SetAsString(event);
    table.Post();
}

// The packet of a cache holding two rows, with one column changed by the edit.
QByteArray CachePacketWith(const std::function<void(Packet &)> &edit)
{
    // Builds an in-memory cache with rows 0001/C and 0002/L, lets the edit mutate the decoded
    // Packet, then re-encodes it as binary. The resulting bytes therefore differ from a normal
    // save only by that edit.
    ReleaseCache cache;
    Apply(cache.cdsEmulador, "0001", "C");
    Apply(cache.cdsEmulador, "0002", "L");
    Packet packet = cache.cdsEmulador.SaveToPacket();
    edit(packet);
    return PacketCodec::EncodeBinary(packet);
}

QString OpenErrorOfMissing(const QString &path)
{
    // Expected message for opening an absent file: the quoted path followed by Platform's text for
    // system error 2.
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, Platform::SystemErrorText(2));
}

}  // namespace

// Registering the enum lets TDataPacketFormat serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(TDataPacketFormat)

class TestReleaseCache : public QObject {
    Q_OBJECT

private slots:
    void designTimePacketIsTheEmptyCache();
    void emptyCacheSavesTheDesignTimeBytes();
    void startUp_data();
    void startUp();
    void zeroByteLoad();
    void failedLoadRetriesHeldPacketOnZeroBytes();
    void saveThenLoadKeepsRowsAndIds();
    void formatsLoadTheSame_data();
    void formatsLoadTheSame();
    void closedTableSavesNothing();
    void failedSaveKeepsFileAndRows();
    void replacedFileIsSetAsideBeforeTheSave_data();
    void replacedFileIsSetAsideBeforeTheSave();
};

void TestReleaseCache::designTimePacketIsTheEmptyCache()
{
    ProgramFolderFixture folder;
    // The design-time packet must equal the layout table byte for byte.
    QCOMPARE(ReleaseCache::DesignTimePacket(), BytesOf(kEmptyCacheLayout));
    QCOMPARE(ReleaseCache::DesignTimePacket().size(), 137);
    QCOMPARE(ReleaseCache::FilePath(), folder.path() + "data.cds");

    ReleaseCache cache;
    TClientDataSet &table = cache.cdsEmulador;
    QCOMPARE(table.State(), dsBrowse);
    QVERIFY(table.IsEmpty());
    QCOMPARE(table.Name(), QString("cdsEmulador"));
    // The lowercase "id" still finds the ID field, so field lookup ignores case.
    QCOMPARE(table.FieldByName("id"), cache.cdsEmuladorID);
    QCOMPARE(cache.cdsEmuladorCOD_BARRA->Size(), 10);
    QCOMPARE(cache.cdsEmuladorEVENTO->Size(), 1);
    QVERIFY(cache.cdsEmuladorID->ReadOnly());
    // A counter of 1 means the first posted row gets ID 1, matching the "1|0001|C" rows seen in
    // later tests.
    QCOMPARE(table.AutoIncValue(), std::optional<qint32>(1));
}

void TestReleaseCache::emptyCacheSavesTheDesignTimeBytes()
{
    ProgramFolderFixture folder;
    ReleaseCache cache;
    // Saving an untouched cache must reproduce the design-time packet exactly.
    cache.cdsEmulador.SaveToFile(ReleaseCache::FilePath(), dfBinary);
    QCOMPARE(folder.read("data.cds"), BytesOf(kEmptyCacheLayout));
}

void TestReleaseCache::startUp_data()
{
    QTest::addColumn<QString>("content");  // "missing" or the file's bytes in hex
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");

    auto hex = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); };
    // Removes the column and the cell at the same index in every row, so each row keeps one cell
    // per remaining column.
    auto without = [](const char *name) {
        return [name](Packet &packet) {
            const int column = packet.columnIndex(name);
            packet.columns.removeAt(column);
            for (PacketRow &row : packet.rows)
                row.cells.erase(row.cells.begin() + column);
        };
    };
    QTest::newRow("valid packet") << hex(CachePacketWith([](Packet &) {})) << true << 2 << "";
    // The empty hex string becomes a zero-byte file. It opens without error, and the fresh cache
    // still has no rows.
    QTest::newRow("zero bytes") << "" << true << 0 << "";
    // The message "missing" is a placeholder that startUp replaces with OpenErrorOfMissing for the
    // fixture's path.
    QTest::newRow("missing") << "missing" << false << 0 << "missing";
    QTest::newRow("without COD_BARRA") << hex(CachePacketWith(without("COD_BARRA"))) << false << 0
                                       << "cdsEmulador: Field 'COD_BARRA' not found";
    QTest::newRow("without EVENTO") << hex(CachePacketWith(without("EVENTO"))) << false << 0
                                    << "cdsEmulador: Field 'EVENTO' not found";
    QTest::newRow("without ID") << hex(CachePacketWith(without("ID"))) << false << 0 << "cdsEmulador: Field 'ID' not found";
    // Column 0 is ID. Clearing its subtype turns it into a plain Integer, which the cache rejects
    // in favour of AutoInc.
    QTest::newRow("ID a plain integer")
        << hex(CachePacketWith([](Packet &packet) { packet.columns[0].subtype.clear(); })) << false << 0
        << "cdsEmulador: Type mismatch for field 'ID', expecting: AutoInc actual: Integer";
    QTest::newRow("EVENTO a Unicode string")
        << hex(CachePacketWith([](Packet &packet) {
               // Each cell is replaced with a QString so the cell values agree with the new
               // WideString kind; only the declared type causes the mismatch.
               packet.columns[2].kind = ColumnKind::WideString;
               for (PacketRow &row : packet.rows)
                   row.cells[2] = QString("C");
           }))
        << false << 0 << "cdsEmulador: Type mismatch for field 'EVENTO', expecting: String actual: WideString";
    // A COD_BARRA of 40 instead of 10 still opens with both rows.
    QTest::newRow("wider COD_BARRA is accepted")
        << hex(CachePacketWith([](Packet &packet) { packet.columns[1].size = 40; })) << true << 2 << "";
    QTest::newRow("extra column is kept")
        << hex(CachePacketWith([](Packet &packet) {
               // An unknown extra column does not stop the load, and the two rows survive.
               PacketColumn extra;
               extra.name = "OBS";
               extra.size = 5;
               packet.columns.append(extra);
               for (PacketRow &row : packet.rows)
                   row.cells.push_back(QByteArray("x"));
           }))
        << true << 2 << "";
}

void TestReleaseCache::startUp()
{
    QFETCH(QString, content);
    QFETCH(bool, open);
    QFETCH(int, rows);
    QFETCH(QString, message);

    ProgramFolderFixture folder;
    // In the "missing" case no file is written at all.
    if (content != "missing")
        folder.write("data.cds", QByteArray::fromHex(content.toLatin1()));
    ReleaseCache cache;
    TClientDataSet &table = cache.cdsEmulador;
    QString raised;
    try {
        // Close, LoadFromFile, Open is the start-up sequence under test. Any Exception it raises
        // is captured, and an empty message means none was raised.
        table.Close();
        table.LoadFromFile(ReleaseCache::FilePath());
        table.Open();
    } catch (const Exception &error) {
        raised = error.Message();
    }
    QCOMPARE(raised, message == "missing" ? OpenErrorOfMissing(folder.file("data.cds")) : message);
    QCOMPARE(table.Active(), open);
    QCOMPARE(table.RecordCount(), rows);
    if (!open) {
        // After a failed load the table is closed, so this save leaves whatever file was there.
        // The file therefore exists exactly when the row wrote one.
        table.SaveToFile(ReleaseCache::FilePath(), dfBinary);  // writes nothing
        QCOMPARE(Platform::FileExists(folder.file("data.cds")), content != "missing");
        return;
    }
    // Whatever was loaded saves and loads again with the same rows.
    const QStringList before = CacheRows::Of(table, CacheRows::kWithIds);
    table.SaveToFile(ReleaseCache::FilePath(), dfBinary);
    table.LoadFromFile(ReleaseCache::FilePath());
    QCOMPARE(CacheRows::Of(table, CacheRows::kWithIds), before);
}

void TestReleaseCache::zeroByteLoad()
{
    ProgramFolderFixture folder;
    folder.write("empty.cds", QByteArray());

    ReleaseCache cache;
    Apply(cache.cdsEmulador, "0001", "C");
    // The edit is left unposted on purpose.
    cache.cdsEmulador.Edit();
    cache.cdsEmuladorEVENTO->SetAsString("L");  // pending: lost by the close
    // Loading a zero-byte file closes the table, which discards the pending "L", and reopens the
    // packet already held. The row keeps "C".
    cache.cdsEmulador.LoadFromFile(folder.file("empty.cds"));
    QCOMPARE(CacheRows::Of(cache.cdsEmulador, CacheRows::kWithIds), (QStringList{"1|0001|C"}));

    // A dataset that never held a packet cannot fall back on one, so a zero-byte load fails and
    // stays closed. Its name, when set, prefixes the message with ": ".
    for (const QString &name : {QString(), QString("cdsNovo")}) {
        TClientDataSet fresh(name);
        QString raised;
        try {
            fresh.LoadFromFile(folder.file("empty.cds"));
        } catch (const EDatabaseError &error) {
            raised = error.Message();
        }
        QCOMPARE(raised, (name.isEmpty() ? QString() : name + ": ") + "Missing data provider or data packet");
        QVERIFY(!fresh.Active());
    }
}

void TestReleaseCache::failedLoadRetriesHeldPacketOnZeroBytes()
{
    ProgramFolderFixture folder;
    ReleaseCache cache;
    Apply(cache.cdsEmulador, "0001", "C");
    // A missing file raises EFOpenError and leaves the table closed, so Locate on it raises
    // EDatabaseError.
    QVERIFY_THROWS_EXCEPTION(EFOpenError, cache.cdsEmulador.LoadFromFile(folder.file("data.cds")));
    QVERIFY(!cache.cdsEmulador.Active());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, cache.cdsEmulador.Locate("COD_BARRA", "0001", 3));

    folder.write("data.cds", QByteArray());
    // After the failed load, a zero-byte file still brings back the packet held from before, with
    // its row intact.
    cache.cdsEmulador.LoadFromFile(folder.file("data.cds"));
    QCOMPARE(CacheRows::Of(cache.cdsEmulador, CacheRows::kWithIds), (QStringList{"1|0001|C"}));
}

void TestReleaseCache::saveThenLoadKeepsRowsAndIds()
{
    ProgramFolderFixture folder;
    const QString path = ReleaseCache::FilePath();
    QStringList saved;
    {
        ReleaseCache cache;
        // These four inserts take IDs 1 to 4 and leave the counter at 5.
        for (const char *barcode : {"0001", "0002", "0003", "0004"})
            Apply(cache.cdsEmulador, barcode, "C");
        QVERIFY(cache.cdsEmulador.Locate("COD_BARRA", "0002", loCaseInsensitive | loPartialKey));
        cache.cdsEmulador.Delete();
        // Deleting 0002 removes ID 2. Editing 0001 keeps ID 1 and changes only EVENTO.
        Apply(cache.cdsEmulador, "0001", "L");
        cache.cdsEmulador.SaveToFile(path, dfBinary);
        saved = CacheRows::Of(cache.cdsEmulador, CacheRows::kWithIds);
    }
    QCOMPARE(saved, (QStringList{"4|0004|C", "3|0003|C", "1|0001|L"}));

    ReleaseCache restarted;
    restarted.cdsEmulador.Close();
    restarted.cdsEmulador.LoadFromFile(path);
    restarted.cdsEmulador.Open();
    QCOMPARE(CacheRows::Of(restarted.cdsEmulador, CacheRows::kWithIds), saved);
    Apply(restarted.cdsEmulador, "0005", "C");
    // The next insert after the reload gets 5, not 2 or 4. The saved counter, not the surviving
    // rows, decides the next ID.
    QCOMPARE(restarted.cdsEmuladorID->AsString(), QString("5"));  // the counter travelled with the file
}

void TestReleaseCache::formatsLoadTheSame_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<TDataPacketFormat>("format");
    QTest::addColumn<QByteArray>("beginning");

    // A binary save begins with the same four bytes as the layout table.
    QTest::newRow("binary") << "data.cds" << dfBinary << QByteArray("\x96\x19\xE0\xBD");
    // The mixed-case .XmL name produces XML even though binary was asked for, so the extension is
    // matched ignoring case.
    QTest::newRow("binary asked, .xml name") << "copia.XmL" << dfBinary << QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>");
    QTest::newRow("xml") << "copia.cds" << dfXML << QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>");
    QTest::newRow("xml utf-8") << "copia.bin" << dfXMLUTF8
                               << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
}

void TestReleaseCache::formatsLoadTheSame()
{
    QFETCH(QString, fileName);
    QFETCH(TDataPacketFormat, format);
    QFETCH(QByteArray, beginning);

    ProgramFolderFixture folder;
    ReleaseCache cache;
    // This barcode mixes non-ASCII letters with quote, apostrophe, < and &, so the XML formats
    // must escape and restore it.
    Apply(cache.cdsEmulador, QString::fromUtf8("ção'\"<&"), "L");
    Apply(cache.cdsEmulador, "*", "C");
    // The third row sets no EVENTO, so its empty value must survive every format as well.
    cache.cdsEmulador.Insert();
    cache.cdsEmuladorCOD_BARRA->SetAsString("SEM EVENTO");
    cache.cdsEmulador.Post();
    const QStringList rows = CacheRows::Of(cache.cdsEmulador, CacheRows::kWithIds);
    cache.cdsEmulador.SaveToFile(folder.file(fileName), format);
    // Only the start of the file is checked; it identifies which format was actually written.
    QVERIFY(folder.read(fileName).startsWith(beginning));

    ReleaseCache loaded;
    loaded.cdsEmulador.LoadFromFile(folder.file(fileName));
    QCOMPARE(CacheRows::Of(loaded.cdsEmulador, CacheRows::kWithIds), rows);
    QVERIFY(loaded.cdsEmulador.Locate("COD_BARRA", "", loCaseInsensitive | loPartialKey));
    QCOMPARE(loaded.cdsEmuladorEVENTO->AsString(), QString("C"));
}

void TestReleaseCache::closedTableSavesNothing()
{
    ProgramFolderFixture folder;
    ReleaseCache cache;
    // A closed table neither creates a missing file nor overwrites an existing one.
    cache.cdsEmulador.Close();
    cache.cdsEmulador.SaveToFile(folder.file("data.cds"), dfBinary);
    QVERIFY(!Platform::FileExists(folder.file("data.cds")));

    folder.write("data.cds", "previous");
    cache.cdsEmulador.SaveToFile(folder.file("data.cds"), dfBinary);
    QCOMPARE(folder.read("data.cds"), QByteArray("previous"));
}

void TestReleaseCache::failedSaveKeepsFileAndRows()
{
    ProgramFolderFixture folder;
    ReleaseCache cache;
    Apply(cache.cdsEmulador, "0001", "C");
    cache.cdsEmulador.SaveToFile(ReleaseCache::FilePath());
    const QByteArray before = folder.read("data.cds");

    Apply(cache.cdsEmulador, "0002", "C");
    // The hook reports failure for every Write operation, so the save raises EFCreateError.
    Platform::SetFaultHookForTests([](Platform::FileOperation operation, const QString &) {
        return operation == Platform::FileOperation::Write;
    });
    QString raised;
    try {
        cache.cdsEmulador.SaveToFile(ReleaseCache::FilePath());
    } catch (const EFCreateError &error) {
        raised = error.Message();
    }
    // The hook is cleared before any check. A failing QVERIFY returns early and would otherwise
    // leave writes failing for later tests.
    Platform::SetFaultHookForTests({});
    QVERIFY2(raised.startsWith(QString("Cannot create file \"%1\". ").arg(ReleaseCache::FilePath())), qPrintable(raised));
    // The failed save leaves the previous file bytes and the in-memory rows untouched.
    QCOMPARE(folder.read("data.cds"), before);
    QCOMPARE(cache.cdsEmulador.RecordCount(), 2);

    // Once the hook is cleared, the same call writes both rows.
    cache.cdsEmulador.SaveToFile(ReleaseCache::FilePath());  // the next save tries again
    ReleaseCache reloaded;
    reloaded.cdsEmulador.LoadFromFile(ReleaseCache::FilePath());
    QCOMPARE(reloaded.cdsEmulador.RecordCount(), 2);
}

void TestReleaseCache::replacedFileIsSetAsideBeforeTheSave_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("setAside");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("a backup copied over it") << "copied over" << true;
    QTest::newRow("another file renamed over it") << "renamed over" << true;
    QTest::newRow("deleted") << "deleted" << false;
    QTest::newRow("a link planted in its place") << "link" << true;
}

// Whatever stands at data.cds's name when it is not the file the program
// last loaded or wrote is kept whole, once, under a dated name beside it.
void TestReleaseCache::replacedFileIsSetAsideBeforeTheSave()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, setAside);
    // Only the link row depends on symbolic links. It is skipped, with the reason WhyNoLink gives,
    // where links cannot be made.
    if (const QString why = WhyNoLink(LinkKind::Symbolic); meanwhile == "link" && !why.isEmpty())
        QSKIP(qPrintable(why));
    ProgramFolderFixture folder;
    const QString cacheFile = folder.file("data.cds");
    // A zero-byte data.cds loads successfully, making it the file the cache last loaded.
    folder.write("data.cds", QByteArray());
    ReleaseCache cache;
    QStringList keptAs;
    // Each path reported by the guard is recorded, which lets the test count set-asides and
    // inspect them.
    cache.FileGuard.SetSetAsideHandler([&](const QString &path) { keptAs << path; });
    cache.cdsEmulador.LoadFromFile(cacheFile);
    Apply(cache.cdsEmulador, "0001", "C");
    cache.cdsEmulador.SaveToFile(cacheFile, dfBinary);

    // This packet holds 0001/C and 0002/L, so a set-aside copy can be told apart from the cache's
    // own saves by its bytes.
    const QByteArray other = CachePacketWith([](Packet &) {});
    folder.write("elsewhere", other);
    if (meanwhile == "copied over")
        folder.write("data.cds", other);
    else if (meanwhile == "renamed over")
        QVERIFY(RenameOver(folder.file("elsewhere"), cacheFile));
    else if (meanwhile == "deleted")
        QVERIFY(QFile::remove(cacheFile));
    else if (meanwhile == "link")
        QVERIFY(QFile::remove(cacheFile) && MakeLink(LinkKind::Symbolic, folder.file("elsewhere"), cacheFile));

    Apply(cache.cdsEmulador, "0002", "L");
    cache.cdsEmulador.SaveToFile(cacheFile, dfBinary);
    // The second save finds the file the first one wrote, so nothing new is set aside and the
    // count stays at one.
    cache.cdsEmulador.SaveToFile(cacheFile, dfBinary);

    QCOMPARE(keptAs.size(), setAside ? 1 : 0);
    // In every row of the table, the final file holds this cache's rows.
    QCOMPARE(CacheRows::InFile(cacheFile), (QStringList{"0002|L", "0001|C"}));
    if (setAside) {
        // The set-aside file sits beside data.cds under a name extended from it, and keeps the
        // replacing bytes whole.
        QVERIFY2(keptAs.first().startsWith(cacheFile + "."), qPrintable(keptAs.first()));
        QCOMPARE(folder.read(QFileInfo(keptAs.first()).fileName()), other);
    }
    if (meanwhile == "link") {
        // For a planted link, the link itself is moved aside, still a link, and its target
        // "elsewhere" keeps its content.
        QVERIFY(IsLink(keptAs.first()));
        QCOMPARE(folder.read("elsewhere"), other);
    }
}

QTEST_GUILESS_MAIN(TestReleaseCache)
#include "test_release_cache.moc"
