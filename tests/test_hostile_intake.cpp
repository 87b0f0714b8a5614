// The intake against what an unlucky set-up or another user's process does
// to the command folder: files this process may not read, a writer of another
// user who pauses mid-file, and the folder on a file system of its own. These
// need root to act as another user or to mount; elsewhere they skip, and on
// Windows, which has neither fork nor set-user calls nor tmpfs, always.
#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"
#include "tests/support/CacheRows.h"
#include "tests/support/CollectorRig.h"
#include "tests/support/CommandFiles.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Catraca;

using namespace CommandFiles;

#ifndef Q_OS_WIN
namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 1;  // the system's "daemon" account

// Runs `work` in a child process as the unprivileged user; its exit status.
template <typename Work>
int AsNobody(Work work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(100);
        try {
            ::_exit(work());
        } catch (const Exception &error) {
            qWarning("%s", qPrintable(error.Message()));
            ::_exit(102);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

void OpenToEveryone(const QString &path)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
}

}  // namespace
#endif

class HostileIntakeTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX only: acts as another user through fork and setuid, and mounts a tmpfs");
#else
        if (::geteuid() != 0)
            QSKIP("needs root: acts as another user and mounts a file system");
#endif
    }

    // A file the program may not read is set aside whole, and the file
    // behind it is taken in the same pass.
    void unreadableFileIsSetAsideWhole()
    {
#ifndef Q_OS_WIN
        CollectorRig rig;
        OpenToEveryone(rig.folder.path());
        Drop(rig.folder, QStringLiteral("a.xml"), Commands({{"A", "L"}}));
        Drop(rig.folder, QStringLiteral("b.xml"), Commands({{"B", "C"}}));
        OpenToEveryone(CommandFolder(rig.folder));
        QVERIFY(::chmod(QFile::encodeName(CommandFolder(rig.folder) + "/a.xml").constData(), 0) == 0);

        const int status = AsNobody([&] {
            rig.collector->ThisOnTimer(nullptr);
            if (CacheRows::InFile(rig.cacheFile()) != QStringList{"B|C"})
                return 1;
            if (rig.memo.lines.size() != 2 || !rig.memo.lines.first().startsWith(QStringLiteral("Arquivo XML posto de lado em ")))
                return 2;
            rig.collector->ThisOnTimer(nullptr);
            return rig.memo.lines.size() == 3 ? 0 : 3;
        });

        QCOMPARE(status, 0);
        QCOMPARE(EntriesLeft(rig.folder), QStringList());
        const QStringList refused = QDir(rig.folder.file(QStringLiteral("XMLRecusados"))).entryList(QDir::Files);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(rig.folder.read(QStringLiteral("XMLRecusados/") + refused.first()), Commands({{"A", "L"}}));
#endif
    }

    // Neither the program nor root: the system cannot say that the writer
    // of another user still has the file open, so the intake goes by the
    // half packet's age.
    void writerOfAnotherUserPausingMidFileLosesNothing()
    {
#ifndef Q_OS_WIN
        CollectorRig rig;
        OpenToEveryone(rig.folder.path());
        QDir().mkpath(CommandFolder(rig.folder));
        OpenToEveryone(CommandFolder(rig.folder));
        const QByteArray packet = Commands({{"S1", "L"}, {"S2", "C"}});
        const QString path = CommandFolder(rig.folder) + QStringLiteral("/s.xml");

        const pid_t writer = ::fork();
        if (writer == 0) {
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(100);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                ::_exit(1);
            out.write(packet.left(packet.size() / 2));
            ::sleep(3);
            out.write(packet.mid(packet.size() / 2));
            ::_exit(0);
        }
        const int readerStatus = AsNobody([&] {
            for (int pass = 0; pass < 25; ++pass) {
                ::usleep(400 * 1000);
                rig.collector->ThisOnTimer(nullptr);
                if (!rig.memo.lines.last().isEmpty())
                    return 1;
                if (QFile::exists(rig.cacheFile()))
                    return CacheRows::InFile(rig.cacheFile()) == QStringList{"S2|C", "S1|L"} ? 0 : 2;
            }
            return 3;
        });
        int writerStatus = -1;
        ::waitpid(writer, &writerStatus, 0);
        QVERIFY(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0);
        QCOMPARE(readerStatus, 0);
        QCOMPARE(EntriesLeft(rig.folder), QStringList());
        QVERIFY(!QDir(rig.folder.file(QStringLiteral("XMLRecusados"))).exists());
#endif
    }

    // A share mounted as the command folder: a file is read and removed
    // where it lies, and one that is no packet is copied aside, since it
    // cannot be renamed across.
    void commandFolderOnAnotherFileSystem()
    {
#ifndef Q_OS_WIN
        CollectorRig rig;
        QDir().mkpath(CommandFolder(rig.folder));
        const QByteArray xmlFolder = QFile::encodeName(CommandFolder(rig.folder));
        if (::mount("tmpfs", xmlFolder.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here");
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{xmlFolder};
        Drop(rig.folder, QStringLiteral("x.xml"), Commands({{"X1", "L"}}));
        Drop(rig.folder, QStringLiteral("y.xml"), "no packet");

        rig.collector->ThisOnTimer(nullptr);

        QCOMPARE(CacheRows::InFile(rig.cacheFile()), QStringList{"X1|L"});
        QCOMPARE(EntriesLeft(rig.folder), QStringList());
        const QStringList refused = QDir(rig.folder.file(QStringLiteral("XMLRecusados"))).entryList(QDir::Files);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(rig.folder.read(QStringLiteral("XMLRecusados/") + refused.first()), QByteArray("no packet"));
#endif
    }
};

QTEST_GUILESS_MAIN(HostileIntakeTest)
#include "test_hostile_intake.moc"
