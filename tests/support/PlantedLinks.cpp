/*
 * Makes symbolic links, Windows junctions and hard links for tests, finds out whether this user
 * and file system allow each kind, and tells links from plain entries. MakeLink dispatches per
 * platform and confirms the two reparse kinds with IsLink. WhyNoLink tries one link in a temporary
 * folder and turns a failure into a reason. RenameOver replaces a file through each platform's
 * native call.
 */
#include "tests/support/PlantedLinks.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Catraca {

namespace {

// A relative target is resolved against the folder that holds the link, with native separators; an
// absolute target stays as it is.
QString Absolute(const QString &target, const QString &link)
{
    return QDir::toNativeSeparators(QFileInfo(QFileInfo(link).dir(), target).absoluteFilePath());
}

#ifdef Q_OS_WIN
const wchar_t *Wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

QByteArray Utf16Bytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// A junction is an empty folder whose mount point data names the target
// twice: as the system resolves it (\??\C:\...) and as it is shown.
bool MakeJunction(const QString &target, const QString &link)
{
    // For a shown path C:\x (4 units), resolved is 8 units or 16 bytes and names is 16+2+8+2 = 28
    // bytes. dataLength is then 8+28 = 36, counting the four offset and length words. The shown
    // name starts at byte 18, after the resolved name's NUL, with length 8; no length counts its
    // NUL.
    const QString shown = Absolute(target, link);
    const QByteArray resolved = Utf16Bytes(QStringLiteral("\\??\\") + shown);
    const QByteArray names = resolved + QByteArray(2, '\0') + Utf16Bytes(shown) + QByteArray(2, '\0');
    struct MountPointHeader {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD resolvedOffset;
        WORD resolvedLength;
        WORD shownOffset;
        WORD shownLength;
    } header {IO_REPARSE_TAG_MOUNT_POINT, WORD(8 + names.size()), 0,
              0, WORD(resolved.size()), WORD(resolved.size() + 2), WORD(shown.size() * 2)};
    const QByteArray data = QByteArray(reinterpret_cast<const char *>(&header), sizeof header) + names;

    const QString native = QDir::toNativeSeparators(link);
    if (!CreateDirectoryW(Wide(native), nullptr))
        return false;
    // Backup semantics lets CreateFileW open a folder, and the reparse flag opens the folder
    // itself rather than anything it may point to.
    HANDLE folder = CreateFileW(Wide(native), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    const bool made = folder != INVALID_HANDLE_VALUE
        && DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, const_cast<char *>(data.constData()), DWORD(data.size()),
                           nullptr, 0, &returned, nullptr);
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    // On failure the empty folder is removed, so no plain folder is left where the link was
    // wanted.
    if (!made)
        RemoveDirectoryW(Wide(native));
    return made;
}

bool MakeSymbolicLink(const QString &target, const QString &link)
{
    // The flag lets a user without the right make one in developer mode.
    const DWORD allowUnprivileged = 0x2;
    // The directory flag is chosen from the target resolved against the link's folder, so the
    // target must exist before the link is made.
    const DWORD kind = QFileInfo(Absolute(target, link)).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    return CreateSymbolicLinkW(Wide(QDir::toNativeSeparators(link)), Wide(QDir::toNativeSeparators(target)),
                               kind | allowUnprivileged);
}
#endif

}  // namespace

bool MakeLink(LinkKind kind, const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    switch (kind) {
    case LinkKind::Symbolic: return MakeSymbolicLink(target, link) && IsLink(link);
    case LinkKind::Junction: return MakeJunction(target, link) && IsLink(link);
    case LinkKind::SecondName:
        // A hard link is judged by the call's result alone, as it is neither a reparse point nor a
        // symbolic link that IsLink could see.
        return CreateHardLinkW(Wide(QDir::toNativeSeparators(link)), Wide(Absolute(target, link)), nullptr);
    }
#else
    switch (kind) {
    case LinkKind::Symbolic: return QFile::link(target, link) && IsLink(link);
    case LinkKind::Junction: return false;
    case LinkKind::SecondName:
        return ::link(QFile::encodeName(Absolute(target, link)).constData(), QFile::encodeName(link).constData()) == 0;
    }
#endif
    return false;
}

QString WhyNoLink(LinkKind kind)
{
    QTemporaryDir folder;
    const bool toAFile = kind == LinkKind::SecondName;
    const QString target = folder.filePath(QStringLiteral("target"));
    // A hard link needs a file as its target, and the other kinds need a folder. The QFile is
    // opened only to create the file.
    const bool targetMade = toAFile ? QFile(target).open(QIODevice::WriteOnly) : QDir().mkdir(target);
    if (!folder.isValid() || !targetMade)
        return QStringLiteral("no temporary folder to try a link in");
    if (MakeLink(kind, QStringLiteral("target"), folder.filePath(QStringLiteral("link"))))
        return QString();
#ifndef Q_OS_WIN
    if (kind == LinkKind::Junction)
        return QStringLiteral("junctions are Windows' own");
#endif
    // Under Wine a symbolic link or junction fails the IsLink check after a reported success, so
    // it gets its own reason before the generic ones.
    if (RunsUnderWine() && kind != LinkKind::SecondName)
        return QStringLiteral("Wine makes no symbolic link nor junction: CreateSymbolicLinkW answers success and "
                              "makes nothing, and FSCTL_SET_REPARSE_POINT is not supported");
#ifdef Q_OS_WIN
    if (kind == LinkKind::Symbolic)
        return QStringLiteral("this user may not make symbolic links (developer mode or administrator rights needed)");
#endif
    return QStringLiteral("the temporary folder's file system makes no such link");
}

bool IsLink(const QString &path)
{
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(Wide(QDir::toNativeSeparators(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFileInfo(path).isSymLink();
#endif
}

bool RenameOver(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(Wide(QDir::toNativeSeparators(from)), Wide(QDir::toNativeSeparators(to)),
                       MOVEFILE_REPLACE_EXISTING);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

}  // namespace Catraca
