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

// A link is a reparse point that stands for another name: a symbolic link,
// a junction. Any other reparse point (a file or folder a cloud folder
// keeps, a deduplicated file) is a file or folder of its own, whose content
// a filter of the file system serves.
bool IsLinkTag(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
}

// The entry at the path as its folder lists it: the entry itself, never
// what a link leads to.
bool Listed(const QString &path, WIN32_FIND_DATAW &entry)
{
    const HANDLE search = FindFirstFileExW(Wide(path), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

bool IsLink(const WIN32_FIND_DATAW &entry)
{
    return IsLinkTag(entry.dwFileAttributes, entry.dwReserved0);
}

bool IsFolder(const WIN32_FIND_DATAW &entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(entry);
}

Error IsLinkOpened(HANDLE handle, bool &link, bool &filtered)
{
    FILE_ATTRIBUTE_TAG_INFO tag {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return LastError();
    link = IsLinkTag(tag.FileAttributes, tag.ReparseTag);
    filtered = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !link;
    return 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION &one, const BY_HANDLE_FILE_INFORMATION &other)
{
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh
        && one.nFileIndexLow == other.nFileIndexLow;
}

struct OpenWay {
    DWORD access;
    DWORD sharing;
    DWORD disposition;
    DWORD flags;
};

// Opens the name itself, never what a link leads to: a link is refused.
// An entry a filter serves is opened once more through the filter, which
// the first open passed by, and must still be the entry first opened: a
// link put in its place between the two opens would have been followed.
// Nothing stays open on a failure.
Error OpenNotThroughALink(const QString &path, const OpenWay &way, OpenFile &file,
                          BY_HANDLE_FILE_INFORMATION &information)
{
    const auto failed = [&file](Error error) {
        (void)file.Close();
        return error;
    };
    file.Reset(CreateFileW(Wide(path), way.access, way.sharing, nullptr, way.disposition,
                           way.flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return LastError();
    bool link = false;
    bool filtered = false;
    if (const Error error = IsLinkOpened(Handle(file), link, filtered))
        return failed(error);
    if (link)
        return failed(kLinkRefused);
    if (!GetFileInformationByHandle(Handle(file), &information))
        return failed(LastError());
    if (!filtered)
        return 0;
    const BY_HANDLE_FILE_INFORMATION first = information;
    (void)file.Close();
    file.Reset(CreateFileW(Wide(path), way.access, way.sharing, nullptr, OPEN_EXISTING, way.flags, nullptr));
    if (!file.Valid())
        return LastError();
    if (!GetFileInformationByHandle(Handle(file), &information))
        return failed(LastError());
    return SameFile(first, information) ? 0 : failed(kLinkRefused);
}

// An entry where a real file of ours must be: not a folder nor a device,
// and no second name of another file, which would be written through as a
// link would.
Error CheckWritable(HANDLE handle, const BY_HANDLE_FILE_INFORMATION &information, Access access)
{
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_DIRECTORY;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return kLinkRefused;
    if (access != Access::Lock && access != Access::CreateNew && information.nNumberOfLinks > 1)
        return kLinkRefused;
    return 0;
}

OpenWay WayOf(Access access)
{
    switch (access) {
    case Access::CreateNew: return {GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL};
    // Appending lets readers look at the file meanwhile.
    case Access::Append:
        return {FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                FILE_ATTRIBUTE_NORMAL};
    case Access::Rewrite: return {GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    // Without delete sharing the held lock file cannot be deleted or renamed
    // away, for a second copy to make a new one beside it and lock that.
    case Access::Lock:
        return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL};
    }
    return {0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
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
    BY_HANDLE_FILE_INFORMATION information {};
    const OpenWay way {FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS};
    // Named without a separator at its end (but a drive's root), the folder
    // opens as a file would when a file stands in its place, and is told as
    // such, not as an invalid name.
    const Error error = OpenNotThroughALink(path, way, folder.handle, information);
    // What is missing is the folder: told as a path not found, as a file
    // opened in it would be, not as the file the caller names missing.
    if (error != 0)
        return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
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
    BY_HANDLE_FILE_INFORMATION information {};
    Error error = OpenNotThroughALink(PathIn(folder, name), WayOf(access), file, information);
    if (error == 0)
        error = CheckWritable(Handle(file), information, access);
    if (error != 0)
        (void)file.Close();
    return error;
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
    WIN32_FIND_DATAW entry {};
    if (!Listed(path, entry))
        return LastError();
    if (IsFolder(entry))
        return ERROR_DIRECTORY;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Checked(RemoveDirectoryW(Wide(path)));
    const bool readOnly = (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) && !IsLink(entry);
    if (readOnly)
        SetFileAttributesW(Wide(path), entry.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (DeleteFileW(Wide(path)))
        return 0;
    const Error error = LastError();
    if (readOnly)
        SetFileAttributesW(Wide(path), entry.dwFileAttributes);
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
    BY_HANDLE_FILE_INFORMATION information {};
    const OpenWay way {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    if (const Error error = OpenNotThroughALink(path, way, file, information))
        return error;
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

// Sharing only for reading makes the open fail while a writer still holds
// the file; backup semantics let a folder, or a link to one, open as itself.
FolderEntry ReadEntry(const QString &path, qint64 maxBytes)
{
    OpenFile file;
    BY_HANDLE_FILE_INFORMATION information {};
    const OpenWay way {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
    if (const Error error = OpenNotThroughALink(path, way, file, information)) {
        if (error == kLinkRefused)
            return Detail::EntryOfKind(FolderEntry::Kind::Link);
        return EntryThatWouldNotOpen(path, error);
    }
    if (GetFileType(Handle(file)) != FILE_TYPE_DISK || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Detail::EntryOfKind(FolderEntry::Kind::NotRegular);
    const qint64 length = (qint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return Detail::ReadOpenedEntry(file, path, length, MsSinceEpoch(information.ftLastWriteTime), maxBytes);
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
        if (!IsFolder(entry) && name.endsWith(suffix, Qt::CaseInsensitive))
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
    bool filtered = false;
    if (!file.Valid() || IsLinkOpened(Handle(file), identity.link, filtered) != 0
        || !GetFileInformationByHandle(Handle(file), &information))
        return FileIdentity();
    identity.present = true;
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
    WIN32_FIND_DATAW entry {};
    return Native::Listed(QDir::toNativeSeparators(path), entry) && !Native::IsFolder(entry);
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
