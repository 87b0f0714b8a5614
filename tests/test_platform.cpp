/*
 * Tests the Platform file layer with Qt Test: durable replacing writes, bounded reads and tail
 * reads, appends, truncation, locks, file identity, no-replace renames, suffix listings, deletion,
 * existence and size, the program folder and system error text. init() gives each test a fresh
 * temporary folder, keeps its native path with a trailing separator in folder_, and Path() joins
 * names onto it. FaultScope installs a Platform fault hook for one scope; the hook returns true
 * for each operation and path that should fail. Expected messages are built from the system's own
 * error text, so the same rows hold on POSIX and on Windows.
 */
#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/PlatformSeams.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif
#include <thread>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Catraca;

using Platform::FileOperation;

// Lets FileOperation values sit in a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(FileOperation)

namespace {

QString Separator()
{
    // Wraps the platform separator as a QString so it can be concatenated onto paths.
    return QString(Platform::PathSeparator());
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failing QVERIFY here marks the test failed but only returns from this helper, so the
    // calling test runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the count written with the size catches a short write as well as an error.
    QCOMPARE(file.write(bytes), bytes.size());
}

// Bytes that differ from their neighbours, so a chunk read twice or out of
// order shows.
QByteArray Pattern(int size)
{
    // Because 251 divides no power of two, the pattern does not line up with buffer boundaries:
    // byte 65536 holds 65536 % 251 = 25, while byte 0 holds 0.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int index = 0; index < size; ++index)
        bytes[index] = char(index % 251);
    return bytes;
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // The placeholder stops a missing file from comparing equal to expected empty content, as in
    // the "empty content" row.
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

QStringList Entries(const QString &folder)
{
    // Hidden and system entries are listed so a leftover ".data.cds." temporary file shows up, and
    // sorting by name keeps comparisons with fixed lists stable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Installs a hook for one test and removes it afterwards.
class FaultScope {
public:
    // Only one hook is active at a time, so scopes must not overlap.
    explicit FaultScope(Platform::FaultHook hook) { Platform::SetFaultHookForTests(std::move(hook)); }
    // Clearing the hook on destruction removes it even when a QVERIFY or QFAIL leaves the test
    // early, so no fault carries into later tests.
    ~FaultScope() { Platform::SetFaultHookForTests(nullptr); }
    // Copying is deleted so that only one object clears the hook.
    FaultScope(const FaultScope &) = delete;
    FaultScope &operator=(const FaultScope &) = delete;
};

// The system's text of a failure: strerror's on POSIX, the message of the
// matching Windows code on Windows.
QString SystemText([[maybe_unused]] int posixCode, [[maybe_unused]] int windowsCode)
{
#ifdef Q_OS_WIN
    return Platform::SystemErrorText(windowsCode);
#else
    return QString::fromLocal8Bit(strerror(posixCode));
#endif
}

#ifndef Q_OS_WIN
// Outside Windows these names exist only so data rows can name a Windows code on every platform;
// SystemText ignores them there.
enum { ERROR_FILE_NOT_FOUND = 2, ERROR_PATH_NOT_FOUND = 3, ERROR_ACCESS_DENIED = 5, ERROR_GEN_FAILURE = 31,
       ERROR_DIRECTORY = 267 };
#endif

// What an injected failure reports.
QString InjectedText()
{
    // Tests expect the message of any injected failure to end with this text.
    return SystemText(EIO, ERROR_GEN_FAILURE);
}

}  // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private:
    // Rebuilt by init() before every test, so each test sees an empty folder.
    QTemporaryDir dir_;
    QString folder_;  // with the separator at its end

    QString Path(const QString &name) const { return folder_ + name; }

private slots:
    void init()
    {
        // Destroying the previous QTemporaryDir deletes its folder (autoRemove is on by default),
        // and placement new then builds a fresh one in the same member.
        dir_.~QTemporaryDir();
        new (&dir_) QTemporaryDir();
        QVERIFY(dir_.isValid());
        // Native separators make folder_ match the paths Platform puts into its messages.
        folder_ = QDir::toNativeSeparators(dir_.path()) + Separator();
    }

    void durableWriteReplacesTheFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // An empty "before" means no file is written first, so this row covers a target that does
        // not yet exist.
        QTest::newRow("new file") << QByteArray() << QByteArray("packet");
        QTest::newRow("longer content") << QByteArray("old") << QByteArray(100000, 'n');
        QTest::newRow("shorter content") << QByteArray(5000, 'o') << QByteArray("n");
        QTest::newRow("empty content") << QByteArray("old") << QByteArray();
    }

    void durableWriteReplacesTheFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const QString target = Path(QStringLiteral("data.cds"));
        if (!before.isEmpty())
            WriteFile(target, before);
        Platform::WriteFileDurably(target, after);
        QCOMPARE(ReadFile(target), after);
        // Only the target may remain: the temporary file must be gone after the rename.
        QCOMPARE(Entries(folder_), QStringList {QStringLiteral("data.cds")});
    }

    void durableWriteKeepsThePermissions()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX permission bits");
#endif
        const QString target = Path(QStringLiteral("data.cds"));
        WriteFile(target, "old");
        // Sets a mode that differs from a fresh file's usual default, so a replacement that did
        // not carry the mode over would show here.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        Platform::WriteFileDurably(target, "new");
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &status) == 0);
        // The mask keeps only the permission bits and drops the file type bits.
        QCOMPARE(int(status.st_mode & 0777), 0640);
    }

    void durableWriteKeepsTheOldFileWhenAStepFails_data()
    {
        QTest::addColumn<FileOperation>("failing");
        // Each row makes a single step of the temporary file fail; the target's own operations
        // still succeed.
        QTest::newRow("create") << FileOperation::Open;
        QTest::newRow("write") << FileOperation::Write;
        QTest::newRow("flush") << FileOperation::Flush;
        QTest::newRow("rename") << FileOperation::Rename;
    }

    void durableWriteKeepsTheOldFileWhenAStepFails()
    {
        QFETCH(FileOperation, failing);
        const QString target = Path(QStringLiteral("data.cds"));
        WriteFile(target, "the old packet");
        QStringList touched;
        {
            // The hook records every path it is asked about, so the check below can show the
            // temporary file was really reached.
            FaultScope faults([&](FileOperation operation, const QString &path) {
                touched << path;
                // Only the temporary file's own steps fail here.
                return operation == failing && path.startsWith(folder_ + QStringLiteral(".data.cds."));
            });
            try {
                Platform::WriteFileDurably(target, "the new packet");
                QFAIL("the write did not fail");
            } catch (const EFCreateError &error) {
                // Whichever step fails, the error names the target and not the temporary file.
                QCOMPARE(error.Message(), QStringLiteral("Cannot create file \"%1\". %2").arg(target, InjectedText()));
            }
        }
        // The old content survives and the temporary file is removed.
        QCOMPARE(ReadFile(target), QByteArray("the old packet"));
        QCOMPARE(Entries(folder_), QStringList {QStringLiteral("data.cds")});
        // Proves the hook saw a temporary path, so the test cannot pass just because the filter
        // never matched; on failure the message lists every path touched.
        QVERIFY2(!touched.filter(folder_ + QStringLiteral(".data.cds.")).isEmpty(), qPrintable(touched.join(QLatin1Char(' '))));
    }

    // Once renamed the new content is whole; a failed folder sync is still reported.
    void durableWriteReportsAFailedFolderSync()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no folder to flush: the rename itself is written through");
#endif
        const QString target = Path(QStringLiteral("data.cds"));
        WriteFile(target, "old");
        FaultScope faults([&](FileOperation operation, const QString &path) {
            // folder_.chopped(1) is the folder without its trailing separator, the form the hook
            // receives for the folder flush.
            return operation == FileOperation::Flush && path == folder_.chopped(1);
        });
        // The write throws, yet the next line expects the new content already in place.
        QVERIFY_THROWS_EXCEPTION(EFCreateError, Platform::WriteFileDurably(target, "new"));
        QCOMPARE(ReadFile(target), QByteArray("new"));
        QCOMPARE(Entries(folder_), QStringList {QStringLiteral("data.cds")});
    }

    void durableWriteWithoutItsFolderNamesTheTarget_data()
    {
        QTest::addColumn<bool>("fileInTheWay");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << false << SystemText(ENOENT, ERROR_PATH_NOT_FOUND);
        // A regular file where the folder should be gives "not a directory" instead of "not
        // found".
        QTest::newRow("a file where the folder goes") << true << SystemText(ENOTDIR, ERROR_DIRECTORY);
    }

    void durableWriteWithoutItsFolderNamesTheTarget()
    {
        QFETCH(bool, fileInTheWay);
        QFETCH(QString, reason);
        if (fileInTheWay)
            WriteFile(Path(QStringLiteral("Journal")), "a file");
        // The target's parent is "Journal", which is either missing or a regular file.
        const QString target = Path(QStringLiteral("Journal") + Separator() + QStringLiteral("data.cds"));
        try {
            Platform::WriteFileDurably(target, "x");
            QFAIL("the write did not fail");
        } catch (const EFCreateError &error) {
            QCOMPARE(error.Message(), QStringLiteral("Cannot create file \"%1\". %2").arg(target, reason));
        }
    }

    void readingFailsWithTheFullPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("injected");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.cds" << false << SystemText(ENOENT, ERROR_FILE_NOT_FOUND);
        QTest::newRow("folder") << "folder" << false << SystemText(EISDIR, ERROR_ACCESS_DENIED);
        QTest::newRow("injected failure") << "present.cds" << true << InjectedText();
    }

    void readingFailsWithTheFullPath()
    {
        QFETCH(QString, name);
        QFETCH(bool, injected);
        QFETCH(QString, reason);
        // Both entries are created in every row, so the rows differ only by the name read.
        QVERIFY(QDir(folder_).mkdir(QStringLiteral("folder")));
        WriteFile(Path(QStringLiteral("present.cds")), "content");
        // The hook captures the flag by value; when set, every Open fails, including the read of
        // an existing file.
        FaultScope faults([injected](FileOperation operation, const QString &) {
            return injected && operation == FileOperation::Open;
        });
        // A relative name is reported as the full path it stands for.
        const QString previous = QDir::currentPath();
        // Makes the bare name resolve inside the temporary folder.
        QDir::setCurrent(folder_);
        try {
            Platform::ReadWholeFile(name);
            // The old current folder is restored before QFAIL or QCOMPARE can return from the
            // test; otherwise the process would stay inside a folder that the next init() deletes.
            QDir::setCurrent(previous);
            QFAIL("the read did not fail");
        } catch (const EFOpenError &error) {
            QDir::setCurrent(previous);
            // The message must carry the full native path, not the relative name passed in.
            QCOMPARE(error.Message(), QStringLiteral("Cannot open file \"%1\". %2").arg(Path(name), reason));
        }
    }

    void readingStopsAtTheLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("fails");
        // A limit of -1 means no limit.
        QTest::newRow("no limit") << 200000 << -1 << false;
        QTest::newRow("exactly the limit") << 1000 << 1000 << false;
        QTest::newRow("one byte over") << 1001 << 1000 << true;
        // A zero limit still admits a zero-byte file.
        QTest::newRow("empty file, limit 0") << 0 << 0 << false;
        QTest::newRow("far over") << 300000 << 10 << true;
        // Sizes at and just past 65536 bytes cover a read that ends exactly on a buffer's end and
        // one that needs a single further byte.
        QTest::newRow("one read buffer") << 65536 << -1 << false;
        QTest::newRow("one byte past a read buffer") << 65537 << -1 << false;
    }

    void readingStopsAtTheLimit()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(bool, fails);
        const QString path = Path(QStringLiteral("big.xml"));
        const QByteArray content = Pattern(size);
        WriteFile(path, content);
        try {
            // If the read throws, the comparison is skipped and the catch checks that failure was
            // expected; if it returns, QVERIFY(!fails) rejects a row that should have failed.
            QCOMPARE(Platform::ReadWholeFile(path, limit), content);
            QVERIFY(!fails);
        } catch (const EFOpenError &error) {
            QVERIFY(fails);
            // The message names the limit, not the file's actual size.
            QCOMPARE(error.Message(), QStringLiteral("Cannot open file \"%1\". The file is larger than %2 bytes").arg(path).arg(limit));
        }
    }

#ifndef Q_OS_WIN
    // A pipe has no length when opened: everything it delivers must still be read.
    void readingGoesOnPastTheLengthAtOpen()
    {
        const QString path = Path(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QByteArray content = Pattern(300001);
        // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
        // thread while ReadWholeFile opens the reading end.
        std::thread writer([&] {
            QFile pipe(path);
            if (pipe.open(QIODevice::WriteOnly))
                pipe.write(content);
        });
        // The read ends only when the writer's QFile is destroyed at the end of the lambda and the
        // pipe closes.
        const QByteArray read = Platform::ReadWholeFile(path);
        // Joined before comparing so that the writer is no longer touching content.
        writer.join();
        // The sizes are compared first so a short read shows as a count.
        QCOMPARE(read.size(), content.size());
        QVERIFY(read == content);
    }
#endif

    // Whoever may write into the program's folder may plant links where the
    // program writes: each write refuses them, and nothing reaches what they
    // lead to.
    void writesRefuseWhatAPlantedLinkLeadsTo_data()
    {
        QTest::addColumn<QString>("planted");  // "file", "second name", "folder" or "junction"
        QTest::addColumn<QString>("write");
        // Each planted kind lists the writes that must refuse it; "file" and "second name" lead to
        // a file, "folder" and "junction" to a folder.
        const QList<std::pair<const char *, QStringList>> writesByPlanted = {
            {"file", {"append", "cut", "lock", "read"}},
            // Locking and reading write nothing through a second name.
            {"second name", {"append", "cut"}},
            {"folder", {"append", "durable", "make folder"}},
#ifdef Q_OS_WIN
            {"junction", {"append", "durable", "make folder"}},
#endif
        };
        for (const auto &[planted, writes] : writesByPlanted) {
            for (const QString &write : writes)
                QTest::addRow("%s, %s", planted, qPrintable(write)) << planted << write;
        }
    }

    void writesRefuseWhatAPlantedLinkLeadsTo()
    {
        QFETCH(QString, planted);
        QFETCH(QString, write);
        // Folder kinds point the link at the folder "elsewhere"; the other kinds point it at the
        // file inside it.
        const bool toAFolder = planted == QLatin1String("folder") || planted == QLatin1String("junction");
        // "file" and "folder" both plant a symbolic link; they differ only in what it points at.
        const LinkKind kind = planted == QLatin1String("second name") ? LinkKind::SecondName
            : planted == QLatin1String("junction")                  ? LinkKind::Junction
                                                                    : LinkKind::Symbolic;
        // Kinds this system or account cannot create are skipped, not failed.
        if (const QString why = WhyNoLink(kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString elsewhere = Path(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString victim = elsewhere + Separator() + QStringLiteral("passwd");
        WriteFile(victim, "root:x:0:0");
        const QString link = Path(QStringLiteral("Journal"));
        QVERIFY(MakeLink(kind, toAFolder ? elsewhere : victim, link));
        // A file path that reaches "elsewhere" through the planted link.
        const QString inside = link + Separator() + QStringLiteral("2026-12-10.csv");

        // Starts at 0; the lock path fills it through the out parameter, and a caught exception
        // overwrites it with its system code.
        Platform::Error error = 0;
        try {
            if (write == QLatin1String("append"))
                Platform::AppendDurably(toAFolder ? inside : link, "line\n");
            else if (write == QLatin1String("cut"))
                Platform::TruncateFile(link, 0);
            else if (write == QLatin1String("durable"))
                Platform::WriteFileDurably(inside, "packet");
            else if (write == QLatin1String("make folder"))
                Platform::MakeFolder(link);
            else if (write == QLatin1String("read"))
                Platform::ReadWholeFile(link);
            else if (!Platform::FileLock::Take(link, error))
                throw EFCreateError(QStringLiteral("refused"), error);
            // Any write that returns normally has accepted the link.
            QFAIL("the planted link was not refused");
        } catch (const EFCreateError &refused) {
            error = refused.SystemCode();
        } catch (const EFOpenError &refused) {
            error = refused.SystemCode();
        }
        // The code must be one IsLinkRefused accepts; on failure the system text is shown.
        QVERIFY2(Platform::IsLinkRefused(error), qPrintable(Platform::SystemErrorText(error)));
        // Nothing reached the link's target: its content is unchanged and no file was created
        // beside it.
        QCOMPARE(ReadFile(victim), QByteArray("root:x:0:0"));
        QCOMPARE(Entries(elsewhere), QStringList{QStringLiteral("passwd")});
        // The link itself must still be there, neither removed nor replaced; a second name is
        // expected not to count as a link.
        QCOMPARE(IsLink(link), kind != LinkKind::SecondName);
    }

    void tailReadsOnlyTheEnd_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("tail");
        QTest::newRow("shorter than the tail") << 10 << 100;
        QTest::newRow("exactly the tail") << 100 << 100;
        QTest::newRow("longer") << 300000 << 4096;
        // content.right(tail) yields the whole content when it is shorter than the tail, and an
        // empty array for an empty file.
        QTest::newRow("empty") << 0 << 16;
    }

    void tailReadsOnlyTheEnd()
    {
        QFETCH(int, size);
        QFETCH(int, tail);
        const QByteArray content = Pattern(size);
        WriteFile(Path(QStringLiteral("day.csv")), content);
        QCOMPARE(Platform::ReadFileTail(Path(QStringLiteral("day.csv")), tail), content.right(tail));
    }

    // The lock is the system's, not the lock file's: a second holder is
    // refused while the first lives, and the next one after it goes.
    void lockIsHeldOnceAtATime()
    {
        const QString lockFile = Path(QStringLiteral("Emulador.lock"));
        Platform::Error error = 0;
        // The error out parameter is filled only when Take fails.
        auto first = Platform::FileLock::Take(lockFile, error);
        QVERIFY2(first, qPrintable(Platform::SystemErrorText(error)));
        // A second Take from the same process is refused while the first holder lives.
        QVERIFY(!Platform::FileLock::Take(lockFile, error));
        // The refusal must be reported as held elsewhere, not as some other failure.
        QVERIFY(Platform::FileLock::IsHeldElsewhere(error));
#ifdef Q_OS_WIN
        // Nor can the held file be deleted, for another copy to lock a new one.
        QVERIFY(!QFile::remove(lockFile));
#endif
        // Releasing the first holder leaves the lock file on disk, and a new Take then succeeds.
        first.reset();
        QVERIFY(QFile::exists(lockFile));
        QVERIFY(Platform::FileLock::Take(lockFile, error));
    }

    void identityTellsAnotherFileApart()
    {
        const QString target = Path(QStringLiteral("data.cds"));
        // A missing file has an identity with present false.
        QVERIFY(!Platform::IdentityOf(target).present);
        Platform::WriteFileDurably(target, "ours");
        const Platform::FileIdentity written = Platform::IdentityOf(target);
        QVERIFY(written.present && !written.link);
        // Reading the identity again without any change gives an equal value.
        QCOMPARE(Platform::IdentityOf(target), written);
        Platform::WriteFileDurably(target, "ours again");
        // A durable write puts a new file in place, so the identity changes.
        QVERIFY(Platform::IdentityOf(target) != written);
        const Platform::FileIdentity rewritten = Platform::IdentityOf(target);
        // QFile rewrites the same file in place, yet the identity must still differ.
        WriteFile(target, "a backup copied over it");
        QVERIFY(Platform::IdentityOf(target) != rewritten);
    }

    void renameNeverReplaces()
    {
        WriteFile(Path(QStringLiteral("a.xml")), "A");
        WriteFile(Path(QStringLiteral("b.xml")), "B");
        // An existing destination makes the rename fail with a nonzero code, and both files keep
        // their content.
        QVERIFY(Platform::RenameNoReplace(Path(QStringLiteral("a.xml")), Path(QStringLiteral("b.xml"))) != 0);
        QCOMPARE(ReadFile(Path(QStringLiteral("a.xml"))), QByteArray("A"));
        QCOMPARE(ReadFile(Path(QStringLiteral("b.xml"))), QByteArray("B"));

        // Zero means success.
        QCOMPARE(Platform::RenameNoReplace(Path(QStringLiteral("a.xml")), Path(QStringLiteral("work"))), 0);
        QCOMPARE(Entries(folder_), (QStringList {QStringLiteral("b.xml"), QStringLiteral("work")}));
        QCOMPARE(ReadFile(Path(QStringLiteral("work"))), QByteArray("A"));

        // A missing source gives a code that IsMissing accepts.
        QVERIFY(Platform::IsMissing(Platform::RenameNoReplace(Path(QStringLiteral("gone.xml")), Path(QStringLiteral("other")))));
        // With every rename made to fail, b.xml stays and no c.xml appears.
        FaultScope faults([](FileOperation operation, const QString &) { return operation == FileOperation::Rename; });
        QVERIFY(Platform::RenameNoReplace(Path(QStringLiteral("b.xml")), Path(QStringLiteral("c.xml"))) != 0);
        QCOMPARE(Entries(folder_), (QStringList {QStringLiteral("b.xml"), QStringLiteral("work")}));
    }

    void filesWithSuffix_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("expected");  // links this system cannot make are left out
        // The expected names are in case-insensitive order; the folder "folder.xml", the bare
        // "xml" and "a.xml.bak" are never listed.
        const QStringList xml {".hidden.xml", "a.xml", "B.XML", "c.Xml", "folderlink.xml", "junction.xml", "link.xml"};
        QTest::newRow(".xml") << ".xml" << xml;
        // The suffix matches regardless of case.
        QTest::newRow(".XML in capitals") << ".XML" << xml;
        QTest::newRow(".txt") << ".txt" << QStringList {"note.txt"};
        QTest::newRow("no match") << ".cds" << QStringList {};
    }

    // Links are entries of their own, a link to a folder too.
    void filesWithSuffix()
    {
        QFETCH(QString, suffix);
        QFETCH(QStringList, expected);
        // Decoys: a name equal to the suffix without its dot, and a name that only contains
        // ".xml".
        for (const char *name : {"c.Xml", "a.xml", "B.XML", ".hidden.xml", "note.txt", "xml", "a.xml.bak"})
            WriteFile(Path(QString::fromLatin1(name)), "x");
        QVERIFY(QDir(folder_).mkdir(QStringLiteral("folder.xml")));
        const QList<std::tuple<LinkKind, QString, QString>> links {
            {LinkKind::Symbolic, "a.xml", "link.xml"},
            {LinkKind::Symbolic, "folder.xml", "folderlink.xml"},
            {LinkKind::Junction, "folder.xml", "junction.xml"},
        };
        for (const auto &[kind, target, name] : links) {
            if (WhyNoLink(kind).isEmpty())
                QVERIFY(MakeLink(kind, Path(target), Path(name)));
            else
                expected.removeOne(name);
        }
        QCOMPARE(Platform::FilesWithSuffix(folder_.chopped(1), suffix), expected);
        // The folder is accepted with or without its trailing separator.
        QCOMPARE(Platform::FilesWithSuffix(folder_, suffix), expected);
    }

    void filesWithSuffixOfAMissingFolderIsEmpty()
    {
        // A missing folder gives an empty list, not an exception.
        QCOMPARE(Platform::FilesWithSuffix(Path(QStringLiteral("nothing")), QStringLiteral(".xml")), QStringList());
    }

    void deleteRemovesFilesAndLinksButNotFolders()
    {
        WriteFile(Path(QStringLiteral("file")), "x");
        QVERIFY(QDir(folder_).mkdir(QStringLiteral("folder")));
        for (const LinkKind kind : {LinkKind::Symbolic, LinkKind::Junction}) {
            if (!WhyNoLink(kind).isEmpty())
                continue;
            // Each kind is made in turn under the same name, which the previous pass has already
            // removed.
            QVERIFY(MakeLink(kind, Path(QStringLiteral("folder")), Path(QStringLiteral("link"))));
            QVERIFY(Platform::FileExists(Path(QStringLiteral("link"))));
            // Removing a link to a folder deletes only the link; the folder is still listed at the
            // end.
            QCOMPARE(Platform::RemoveFile(Path(QStringLiteral("link"))), 0);
        }
        QCOMPARE(Platform::RemoveFile(Path(QStringLiteral("file"))), 0);
        // A folder is refused with a nonzero code.
        QVERIFY(Platform::RemoveFile(Path(QStringLiteral("folder"))) != 0);
        QVERIFY(Platform::IsMissing(Platform::RemoveFile(Path(QStringLiteral("missing")))));
        // Only the folder remains: the file and every link are gone.
        QCOMPARE(Entries(folder_), QStringList {QStringLiteral("folder")});

        WriteFile(Path(QStringLiteral("kept")), "x");
        // With deletion made to fail, RemoveFile reports an error and the file stays.
        FaultScope faults([](FileOperation operation, const QString &) { return operation == FileOperation::Delete; });
        QVERIFY(Platform::RemoveFile(Path(QStringLiteral("kept"))) != 0);
        QVERIFY(QFile::exists(Path(QStringLiteral("kept"))));
    }

    void existenceAndSize()
    {
        WriteFile(Path(QStringLiteral("file")), "12345");
        QVERIFY(QDir(folder_).mkdir(QStringLiteral("folder")));
        QVERIFY(Platform::FileExists(Path(QStringLiteral("file"))));
        // A folder does not count as an existing file.
        QVERIFY(!Platform::FileExists(Path(QStringLiteral("folder"))));
        QVERIFY(!Platform::FileExists(Path(QStringLiteral("missing"))));
        QCOMPARE(Platform::FileSize(Path(QStringLiteral("file"))), qint64(5));
        // -1 stands for "no file" for a folder as well as for a missing path.
        QCOMPARE(Platform::FileSize(Path(QStringLiteral("folder"))), qint64(-1));
        QCOMPARE(Platform::FileSize(Path(QStringLiteral("missing"))), qint64(-1));
    }

    void programFolderEndsInTheSeparator()
    {
        // An empty override restores the default: the application folder, native, ending in the
        // separator.
        Platform::SetProgramFolderForTests(QString());
        QCOMPARE(Platform::ProgramFolder(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + Separator());
        // An override given without a trailing separator has one appended.
        Platform::SetProgramFolderForTests(folder_.chopped(1));
        QCOMPARE(Platform::ProgramFolder(), folder_);
        // Restores the default so later tests do not see the override.
        Platform::SetProgramFolderForTests(QString());
    }

    void systemErrorTextHasNoTrailingFullStop_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
#ifdef Q_OS_WIN
        // Windows words its messages as sentences, ended by a full stop and a
        // line break; Wine's are shorter and lack both, so there the rows show
        // only that nothing else is cut.
        QTest::newRow("ERROR_FILE_NOT_FOUND") << int(ERROR_FILE_NOT_FOUND) << QString();
        QTest::newRow("ERROR_ACCESS_DENIED") << int(ERROR_ACCESS_DENIED) << QString();
        // A code the system does not know has its own fixed wording.
        QTest::newRow("unknown") << 99999 << "System error 99999";
#else
        QTest::newRow("ENOENT") << ENOENT << "No such file or directory";
        QTest::newRow("EACCES") << EACCES << "Permission denied";
        QTest::newRow("unknown") << 99999 << "Unknown error 99999";
#endif
    }

    // An empty expected text: the system's own message, without its end.
    void systemErrorTextHasNoTrailingFullStop()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        const QString seen = Platform::SystemErrorText(code);
        if (!text.isEmpty()) {
            QCOMPARE(seen, text);
            return;
        }
        // More than three characters rules out an empty or almost empty text; no full stop and no
        // line break may remain at the end.
        QVERIFY2(seen.size() > 3 && !seen.endsWith(QLatin1Char('.')) && !seen.contains(QLatin1Char('\n'))
                     && !seen.contains(QLatin1Char('\r')),
                 qPrintable(seen));
    }
};

// The guiless main creates a QCoreApplication, which applicationDirPath() needs in
// programFolderEndsInTheSeparator.
QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
