// The file layer on Windows: each step one call of the system; every write
// in a folder held open as itself, never through a reparse point (a symbolic
// link, a junction).
#include "cache/base/PlatformNative.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QDir>

#include <algorithm>

#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

namespace Catraca {

namespace Platform::Native {

const Error kInjectedError = ERROR_GEN_FAILURE;
const Error kLinkRefused = ERROR_STOPPED_ON_SYMLINK;

Error LastError() { return Error(GetLastError()); }

QString ErrorText(Error error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length != 0 ? QString::fromWCharArray(buffer, int(length)) : QString();
    if (buffer != nullptr)
        LocalFree(buffer);
    if (text.isEmpty())
        text = QStringLiteral("System error %1").arg(error);
    return Detail::TrimErrorText(text);
}

bool IsLinkRefused(Error error) { return error == kLinkRefused; }
bool IsMissing(Error error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }
bool IsCrossDevice(Error error) { return error == ERROR_NOT_SAME_DEVICE; }
bool IsLockHeld(Error error) { return error == ERROR_LOCK_VIOLATION; }

namespace {

// File times count 100 ns steps from 1601.
constexpr qint64 kMsFrom1601To1970 = 11644473600000LL;

const wchar_t *Wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

HANDLE Handle(const OpenFile &file)
{
    return file.Raw();
}

QString PathIn(const Folder &folder, const QString &name)
{
    return Detail::WithSeparator(folder.path) + name;
}

Error Checked(BOOL succeeded)
{
    return succeeded ? 0 : LastError();
}

// An entry where a real file of ours must be: no reparse point, not a
// folder, and no second name of another file, which would be written
// through as a link would.
Error CheckWritable(HANDLE handle, Access access)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(handle, &information))
        return LastError();
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kLinkRefused;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_DIRECTORY;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return kLinkRefused;
    if (access != Access::Lock && access != Access::CreateNew && information.nNumberOfLinks > 1)
        return kLinkRefused;
    return 0;
}

struct OpenWay {
    DWORD access;
    DWORD sharing;
    DWORD disposition;
};

OpenWay WayOf(Access access)
{
    switch (access) {
    case Access::CreateNew: return {GENERIC_WRITE, 0, CREATE_NEW};
    // Appending lets readers look at the file meanwhile.
    case Access::Append: return {FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS};
    case Access::Rewrite: return {GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING};
    case Access::Lock:
        return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS};
    }
    return {0, 0, OPEN_EXISTING};
}

FolderEntry EntryThatWouldNotOpen(const QString &path, Error error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Detail::EntryOfKind(FolderEntry::Kind::Missing);
    case ERROR_SHARING_VIOLATION:
        return Detail::EntryOfKind(FolderEntry::Kind::OpenElsewhere);
    case ERROR_ACCESS_DENIED:
        return Detail::EntryOfKind(FolderEntry::Kind::Forbidden, Detail::OpenErrorText(path, ErrorText(error)));
    default:
        return Detail::EntryOfKind(FolderEntry::Kind::Unreadable, Detail::OpenErrorText(path, ErrorText(error)));
    }
}

qint64 MsSinceEpoch(const FILETIME &time)
{
    const qint64 ticks = (qint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return ticks / 10000 - kMsFrom1601To1970;
}


}  // namespace

void OpenFile::Reset(RawFile raw)
{
    (void)Close();
    raw_ = raw;
}

RawFile OpenFile::Invalid() { return INVALID_HANDLE_VALUE; }

bool OpenFile::Valid() const { return raw_ != Invalid() && raw_ != nullptr; }

Error OpenFile::Close()
{
    if (!Valid())
        return 0;
    const BOOL closed = CloseHandle(raw_);
    raw_ = Invalid();
    return Checked(closed);
}

// Held open without delete sharing, the folder cannot be renamed or replaced
// by a junction while the program writes in it.
Error OpenFolder(const QString &path, Folder &folder)
{
    folder.path = path;
    folder.handle.Reset(CreateFileW(Wide(Detail::WithSeparator(path)), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.handle.Valid())
        return LastError();
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(folder.handle.Raw(), &information))
        return LastError();
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kLinkRefused;
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    return 0;
}

Error CreateFolder(const QString &path)
{
    if (CreateDirectoryW(Wide(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return LastError();
}

Error OpenIn(const Folder &folder, const QString &name, Access access, OpenFile &file)
{
    const OpenWay way = WayOf(access);
    file.Reset(CreateFileW(Wide(PathIn(folder, name)), way.access, way.sharing, nullptr, way.disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return LastError();
    if (const Error error = CheckWritable(Handle(file), access)) {
        (void)file.Close();
        return error;
    }
    return 0;
}

Error WriteAll(const OpenFile &file, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - written, 1 << 20));
        DWORD done = 0;
        if (!WriteFile(Handle(file), bytes.constData() + written, chunk, &done, nullptr))
            return LastError();
        if (done == 0)
            return ERROR_HANDLE_DISK_FULL;
        written += done;
    }
    return 0;
}

Error Flush(const OpenFile &file, bool)
{
    return Checked(FlushFileBuffers(Handle(file)));
}

Error CutTo(const OpenFile &file, qint64 length)
{
    LARGE_INTEGER position {};
    position.QuadPart = length;
    return Checked(SetFilePointerEx(Handle(file), position, nullptr, FILE_BEGIN) && SetEndOfFile(Handle(file)));
}

Error SetModified(const OpenFile &file, qint64 modifiedMs)
{
    const qint64 ticks = (modifiedMs + kMsFrom1601To1970) * 10000;
    FILETIME time {};
    time.dwLowDateTime = DWORD(ticks & 0xFFFFFFFF);
    time.dwHighDateTime = DWORD(ticks >> 32);
    return Checked(SetFileTime(Handle(file), nullptr, nullptr, &time));
}

// Windows files take their rights from the folder.
void KeepPermissions(const Folder &, const QString &, const OpenFile &) {}

// MOVEFILE_WRITE_THROUGH returns only once the rename is on disk. Without
// MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
Error Rename(const Folder &from, const QString &fromName, const Folder &to, const QString &toName, bool replace)
{
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return Checked(MoveFileExW(Wide(PathIn(from, fromName)), Wide(PathIn(to, toName)), flags));
}

// A read-only file is deleted as on other systems, where only the folder's
// rights count; a link to a folder goes as a link, a real folder stays.
Error Remove(const Folder &folder, const QString &name)
{
    const QString path = PathIn(folder, name);
    const DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastError();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return ERROR_DIRECTORY;
        return Checked(RemoveDirectoryW(Wide(path)));
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(Wide(path), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (DeleteFileW(Wide(path)))
        return 0;
    const Error error = LastError();
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(Wide(path), attributes);
    return error;
}

// MOVEFILE_WRITE_THROUGH already commits each rename; there is no folder to sync.
Error SyncFolder(const Folder &)
{
    return 0;
}

Error TryLock(const OpenFile &file)
{
    OVERLAPPED whole {};
    return Checked(LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                              MAXDWORD, &whole));
}

Error OpenForReading(const QString &path, OpenFile &file, qint64 &length)
{
    file.Reset(CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return LastError();
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(Handle(file), &information))
        return LastError();
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kLinkRefused;
    length = (qint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return 0;
}

Error ReadSome(const OpenFile &file, char *into, qsizetype room, qsizetype &got)
{
    DWORD read = 0;
    if (!ReadFile(Handle(file), into, DWORD(std::min<qsizetype>(room, 1 << 30)), &read, nullptr))
        return LastError();
    got = qsizetype(read);
    return 0;
}

Error SeekTo(const OpenFile &file, qint64 offset)
{
    LARGE_INTEGER position {};
    position.QuadPart = offset;
    return Checked(SetFilePointerEx(Handle(file), position, nullptr, FILE_BEGIN));
}

// The link itself is opened, not its target, and sharing only for reading
// makes the open fail while a writer still holds the file.
FolderEntry ReadEntry(const QString &path, qint64 maxBytes)
{
    OpenFile file;
    file.Reset(CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return EntryThatWouldNotOpen(path, LastError());
    if (GetFileType(Handle(file)) != FILE_TYPE_DISK)
        return Detail::EntryOfKind(FolderEntry::Kind::NotRegular);
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(Handle(file), &information))
        return EntryThatWouldNotOpen(path, LastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Detail::EntryOfKind(FolderEntry::Kind::Link);
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Detail::EntryOfKind(FolderEntry::Kind::NotRegular);
    const qint64 length = (qint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    FolderEntry entry = Detail::EntryOfKind(FolderEntry::Kind::Read);
    entry.modifiedMs = MsSinceEpoch(information.ftLastWriteTime);
    bool tooLarge = false;
    if (const Error error = Detail::ReadToEnd(file, length, maxBytes, entry.content, tooLarge))
        return Detail::EntryOfKind(FolderEntry::Kind::Unreadable, Detail::OpenErrorText(path, ErrorText(error)));
    if (tooLarge)
        return Detail::EntryOfKind(FolderEntry::Kind::TooLarge,
                                   Detail::OpenErrorText(path, QStringLiteral("The file is larger than %1 bytes").arg(maxBytes)));
    return entry;
}

QStringList FilesWithSuffix(const QString &folder, const QString &suffix)
{
    QStringList names;
    WIN32_FIND_DATAW entry {};
    const QString pattern = folder + QLatin1Char('*');
    HANDLE search = FindFirstFileW(Wide(pattern), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.endsWith(suffix, Qt::CaseInsensitive))
            names.append(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

FileIdentity Identify(const QString &path)
{
    FileIdentity identity;
    OpenFile file;
    file.Reset(CreateFileW(Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information {};
    if (!file.Valid() || !GetFileInformationByHandle(Handle(file), &information))
        return identity;
    identity.present = true;
    identity.link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    identity.device = information.dwVolumeSerialNumber;
    identity.file = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity.size = (qint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    const qint64 ticks = (qint64(information.ftLastWriteTime.dwHighDateTime) << 32)
        | information.ftLastWriteTime.dwLowDateTime;
    identity.modifiedNs = ticks * 100;
    return identity;
}

}  // namespace Platform::Native

namespace Platform {

using Native::Wide;

bool FileExists(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(Wide(QDir::toNativeSeparators(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

qint64 FileSize(const QString &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!GetFileAttributesExW(Wide(QDir::toNativeSeparators(path)), GetFileExInfoStandard, &data)
        || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace Platform

}  // namespace Catraca
