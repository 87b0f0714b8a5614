// A command file whose writer still holds it open may be half written: the
// intake leaves it for a later pass instead of reading half a packet and
// removing it (the writer's remaining bytes would then go to a deleted file
// and the command would be lost).
#include "cache/base/Platform.h"
#include "tests/support/CacheRows.h"
#include "tests/support/CollectorRig.h"
#include "tests/support/CommandFiles.h"

#include <QFile>
#include <QtTest>

using namespace Catraca;

using namespace CommandFiles;

class GrowingCommandFileTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
        QSKIP("only Linux tells a file held open by another process, and only Windows refuses to move or remove one");
#endif
    }

    void openElsewhere_data();
    void openElsewhere();
    void heldFileWaitsForItsWriter_data();
    void heldFileWaitsForItsWriter();
};

void GrowingCommandFileTest::openElsewhere_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("openMode");  // 0: not open; else QIODevice flags
    QTest::addColumn<bool>("openElsewhere");

    QTest::newRow("missing") << false << 0 << false;
    QTest::newRow("closed") << true << 0 << false;
    QTest::newRow("open for writing") << true << int(QIODevice::WriteOnly | QIODevice::Append) << true;
#ifdef Q_OS_WIN
    // A reader that shares reading lets the entry be read; it shares no
    // deleting, so the file cannot be moved or removed until it closes.
    QTest::newRow("open for reading") << true << int(QIODevice::ReadOnly) << false;
#else
    QTest::newRow("open for reading") << true << int(QIODevice::ReadOnly) << true;
#endif
}

void GrowingCommandFileTest::openElsewhere()
{
    QFETCH(bool, exists);
    QFETCH(int, openMode);
    QFETCH(bool, openElsewhere);
    ProgramFolderFixture folder;
    const QString path = folder.file(QStringLiteral("f.xml"));
    if (exists)
        folder.write(QStringLiteral("f.xml"), "abc");
    QFile holder(path);
    if (openMode != 0)
        QVERIFY(holder.open(QIODevice::OpenMode(openMode)));

    using Kind = Platform::FolderEntry::Kind;
    const Kind whenClosed = exists ? Kind::Read : Kind::Missing;
    QCOMPARE(Platform::ReadFolderEntry(path, -1).kind, openElsewhere ? Kind::OpenElsewhere : whenClosed);
    holder.close();
    QCOMPARE(Platform::ReadFolderEntry(path, -1).kind, whenClosed);
}

void GrowingCommandFileTest::heldFileWaitsForItsWriter_data()
{
    QTest::addColumn<int>("writtenBeforePass");  // bytes of the packet written while held
    QTest::addColumn<bool>("alsoHeldByAReader");   // a viewer or a scanner has it open too

    const int whole = int(Commands({{"G1", "L"}, {"G2", "C"}}).size());
    QTest::newRow("nothing written yet") << 0 << false;
    QTest::newRow("half written") << whole / 2 << false;
    QTest::newRow("all written, not closed") << whole << false;
    QTest::newRow("all written, a reader still holds it") << whole << true;
}

void GrowingCommandFileTest::heldFileWaitsForItsWriter()
{
    QFETCH(int, writtenBeforePass);
    QFETCH(bool, alsoHeldByAReader);
    CollectorRig rig;
    const QByteArray packet = Commands({{"G1", "L"}, {"G2", "C"}});
    QDir().mkpath(CommandFolder(rig.folder));
    QFile writer(CommandFolder(rig.folder) + Platform::PathSeparator() + QStringLiteral("g.xml"));
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(writer.write(packet.left(writtenBeforePass)), qint64(writtenBeforePass));
    QFile viewer(writer.fileName());
    if (alsoHeldByAReader) {
        QCOMPARE(writer.write(packet.mid(writtenBeforePass)), qint64(packet.size() - writtenBeforePass));
        writer.close();
        QVERIFY(viewer.open(QIODevice::ReadOnly));
    }
    Drop(rig.folder, QStringLiteral("other.xml"), Commands({{"O1", "L"}}));

    // The finished file beside it is taken; the held one waits untouched.
    // Windows cannot tell a reader from a writer: a whole packet a reader
    // holds is applied, and goes once the reader lets it go.
    rig.collector->ThisOnTimer(nullptr);
    rig.collector->ThisOnTimer(nullptr);
#ifdef Q_OS_WIN
    if (alsoHeldByAReader) {
        // Both files in one step, in name order, each row inserted before the last.
        QCOMPARE(CacheRows::InFile(rig.cacheFile()), (QStringList{"O1|L", "G2|C", "G1|L"}));
        QCOMPARE(EntriesLeft(rig.folder), QStringList{"g.xml"});
        viewer.close();
        rig.collector->ThisOnTimer(nullptr);
        QCOMPARE(EntriesLeft(rig.folder), QStringList());
        return;
    }
#endif
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"O1|L"});
    QCOMPARE(rig.memo.lines, (QStringList{QString(), QString()}));
    QCOMPARE(EntriesLeft(rig.folder), QStringList{"g.xml"});

    if (alsoHeldByAReader) {
        viewer.close();
    } else {
        QCOMPARE(writer.write(packet.mid(writtenBeforePass)), qint64(packet.size() - writtenBeforePass));
        writer.close();
    }
    rig.collector->ThisOnTimer(nullptr);
    QCOMPARE(CacheRows::InFile(rig.cacheFile()), (QStringList{"G2|C", "G1|L", "O1|L"}));
    QCOMPARE(rig.memo.lines.last(), QString());
    QCOMPARE(EntriesLeft(rig.folder), QStringList());
}

QTEST_GUILESS_MAIN(GrowingCommandFileTest)
#include "test_growing_command_file.moc"
