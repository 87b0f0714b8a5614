// The file layer on POSIX systems: each step one call of the system, every
// write relative to a folder opened without following a link.
#include "cache/base/PlatformNative.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Catraca {

namespace Platform::Native {

const Error kInjectedError = EIO;
const Error kLinkRefused = ELOOP;

Error LastError() { return errno; }

QString ErrorText(Error error)
{
    // strerror_r comes in two flavours (returning int or char *); both end here.
    struct Pick {
        static const char *Text(int result, const char *buffer) { return result == 0 ? buffer : nullptr; }
        static const char *Text(const char *result, const char *) { return result; }
    };
    char buffer[256] = {};
    const char *text = Pick::Text(::strerror_r(int(error), buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0')
        return QStringLiteral("System error %1").arg(error);
    return Detail::TrimErrorText(QString::fromLocal8Bit(text));
}

bool IsLinkRefused(Error error) { return error == kLinkRefused; }
bool IsMissing(Error error) { return error == ENOENT; }
bool IsLockHeld(Error error) { return error == EWOULDBLOCK; }

namespace {

// Names are bytes here, and not every name is valid UTF-8. A byte that is
// not part of a valid sequence becomes the lone surrogate U+DC80 + byte when
// a name is read, and goes back to that byte when the name is used, so that
// every name listed opens its own entry.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscapedByte(const QString &text, qsizetype at)
{
    const char16_t unit = text.at(at).unicode();
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF
        && !(at > 0 && QChar::isHighSurrogate(text.at(at - 1).unicode()));
}

QByteArray Encoded(const QString &path)
{
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (!IsEscapedByte(path, at))
            continue;
        bytes += QStringView(path).mid(runStart, at - runStart).toUtf8();
        bytes += char(path.at(at).unicode() - kEscapeBase);
        runStart = at + 1;
    }
    if (runStart == 0)
        return path.toUtf8();
    return bytes + QStringView(path).mid(runStart).toUtf8();
}

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 when none.
qsizetype ValidSequenceLength(QByteArrayView bytes)
{
    const auto byte = [&](qsizetype at) { return uchar(bytes.at(at)); };
    const uchar lead = byte(0);
    if (lead < 0x80)
        return 1;
    const qsizetype length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || bytes.size() < length)
        return 0;
    for (qsizetype at = 1; at < length; ++at) {
        if ((byte(at) & 0xC0) != 0x80)
            return 0;
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    const uchar second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
        || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

QString Decoded(QByteArrayView name)
{
    QString text;
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < name.size()) {
        const qsizetype length = ValidSequenceLength(name.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(name.sliced(runStart, at - runStart));
        text += QChar(char16_t(kEscapeBase + uchar(name.at(at))));
        runStart = ++at;
    }
    return text + QString::fromUtf8(name.sliced(runStart));
}


// The error of a call that returned -1, or 0.
Error Checked(int result)
{
    return result == -1 ? LastError() : 0;
}

int Descriptor(const OpenFile &file)
{
    return file.Raw();
}

int FolderDescriptor(const Folder &folder)
{
    return folder.handle.Raw();
}

// An entry where a real file of ours must be: not a link (O_NOFOLLOW said
// so already), a regular file, and no second name of another file, which
// would be written through as a link would.
Error CheckWritable(int descriptor, Access access)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return LastError();
    if (!S_ISREG(status.st_mode))
        return S_ISDIR(status.st_mode) ? EISDIR : kLinkRefused;
    if (access != Access::Lock && status.st_nlink > 1)
        return kLinkRefused;
    return 0;
}

int OpenFlags(Access access)
{
    // O_NONBLOCK keeps a planted pipe from holding the open.
    constexpr int kCommon = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    switch (access) {
    case Access::CreateNew: return O_WRONLY | O_CREAT | O_EXCL | kCommon;
    case Access::Append: return O_WRONLY | O_APPEND | O_CREAT | kCommon;
    case Access::Rewrite: return O_WRONLY | kCommon;
    case Access::Lock: return O_RDWR | O_CREAT | kCommon;
    }
    return kCommon;
}

int FlushToDisk(int descriptor, bool everything)
{
    return everything ? ::fsync(descriptor) : ::fdatasync(descriptor);
}

}  // namespace

void OpenFile::Reset(RawFile raw)
{
    (void)Close();
    raw_ = raw;
}

RawFile OpenFile::Invalid() { return -1; }

bool OpenFile::Valid() const { return raw_ != Invalid(); }

Error OpenFile::Close()
{
    if (!Valid())
        return 0;
    const int result = ::close(raw_);
    raw_ = Invalid();
    return Checked(result);
}

Error OpenFolder(const QString &path, Folder &folder)
{
    folder.path = path;
    folder.handle.Reset(::open(Encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.handle.Valid())
        return 0;
    const Error error = LastError();
    struct stat status {};
    if ((error == ENOTDIR || error == ELOOP) && ::lstat(Encoded(path).constData(), &status) == 0
        && S_ISLNK(status.st_mode))
        return kLinkRefused;
    return error;
}

Error CreateFolder(const QString &path)
{
    if (::mkdir(Encoded(path).constData(), 0777) == 0 || errno == EEXIST)
        return 0;
    return LastError();
}

Error OpenIn(const Folder &folder, const QString &name, Access access, OpenFile &file)
{
    file.Reset(::openat(FolderDescriptor(folder), Encoded(name).constData(), OpenFlags(access), 0666));
    if (!file.Valid())
        return errno == ENXIO ? kLinkRefused : LastError();
    if (const Error error = CheckWritable(Descriptor(file), access)) {
        (void)file.Close();
        return error;
    }
    return 0;
}

Error WriteAll(const OpenFile &file, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(Descriptor(file), bytes.constData() + written, size_t(bytes.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return LastError();
        written += done;
    }
    return 0;
}

Error Flush(const OpenFile &file, bool everything)
{
    return Checked(FlushToDisk(Descriptor(file), everything));
}

Error CutTo(const OpenFile &file, qint64 length)
{
    return Checked(::ftruncate(Descriptor(file), off_t(length)));
}

void KeepPermissions(const Folder &folder, const QString &targetName, const OpenFile &file)
{
    struct stat status {};
    if (::fstatat(FolderDescriptor(folder), Encoded(targetName).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(status.st_mode))
        (void)::fchmod(Descriptor(file), status.st_mode & 07777);
}

Error Rename(const Folder &from, const QString &fromName, const Folder &to, const QString &toName, bool replace)
{
    const int source = FolderDescriptor(from);
    const int target = FolderDescriptor(to);
    const QByteArray sourceName = Encoded(fromName);
    const QByteArray targetName = Encoded(toName);
    if (replace)
        return Checked(::renameat(source, sourceName.constData(), target, targetName.constData()));
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(source, sourceName.constData(), target, targetName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return LastError();
#endif
    // A second name first, which fails when the target is taken, then the first goes.
    if (::linkat(source, sourceName.constData(), target, targetName.constData(), 0) != 0)
        return LastError();
    if (::unlinkat(source, sourceName.constData(), 0) == 0)
        return 0;
    const Error error = LastError();
    (void)::unlinkat(target, targetName.constData(), 0);
    return error;
}

Error Remove(const Folder &folder, const QString &name)
{
    const QByteArray encoded = Encoded(name);
    struct stat status {};
    if (::fstatat(FolderDescriptor(folder), encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError();
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    return Checked(::unlinkat(FolderDescriptor(folder), encoded.constData(), 0));
}

// File systems that cannot sync a folder say so with EINVAL; there is
// nothing more to do on those.
Error SyncFolder(const Folder &folder)
{
    if (::fsync(FolderDescriptor(folder)) != 0 && errno != EINVAL)
        return LastError();
    return 0;
}

Error TryLock(const OpenFile &file)
{
    return Checked(::flock(Descriptor(file), LOCK_EX | LOCK_NB));
}

Error OpenForReading(const QString &path, OpenFile &file, qint64 &length)
{
    file.Reset(::open(Encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.Valid())
        return LastError();
    struct stat status {};
    if (::fstat(Descriptor(file), &status) != 0)
        return LastError();
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    length = qint64(status.st_size);
    return 0;
}

Error ReadSome(const OpenFile &file, char *into, qsizetype room, qsizetype &got)
{
    for (;;) {
        const ssize_t read = ::read(Descriptor(file), into, size_t(room));
        if (read >= 0) {
            got = qsizetype(read);
            return 0;
        }
        if (errno != EINTR)
            return LastError();
    }
}

Error SeekTo(const OpenFile &file, qint64 offset)
{
    return ::lseek(Descriptor(file), off_t(offset), SEEK_SET) == off_t(-1) ? LastError() : 0;
}

namespace {

// A write lease is granted only while no other descriptor is open on the
// file; it is given back at once. Where leases are not to be had (not the
// file's owner, not Linux) the answer is no.
bool HeldElsewhere(int descriptor)
{
#if defined(__linux__)
    if (::fcntl(descriptor, F_SETLEASE, F_WRLCK) != 0)
        return errno == EAGAIN;
    (void)::fcntl(descriptor, F_SETLEASE, F_UNLCK);
#else
    Q_UNUSED(descriptor);
#endif
    return false;
}

FolderEntry EntryThatWouldNotOpen(const QString &path, int error)
{
    switch (error) {
    case ENOENT:
        return Detail::EntryOfKind(FolderEntry::Kind::Missing);
    case ELOOP:
    case EMLINK:
        return Detail::EntryOfKind(FolderEntry::Kind::Link);
    case ENXIO:
    case EISDIR:
    case ENODEV:
        return Detail::EntryOfKind(FolderEntry::Kind::NotRegular);
    case EWOULDBLOCK:  // a lease of another process's
        return Detail::EntryOfKind(FolderEntry::Kind::OpenElsewhere);
    case EACCES:
    case EPERM:
        return Detail::EntryOfKind(FolderEntry::Kind::Forbidden, Detail::OpenErrorText(path, ErrorText(error)));
    default:
        return Detail::EntryOfKind(FolderEntry::Kind::Unreadable, Detail::OpenErrorText(path, ErrorText(error)));
    }
}

qint64 ModifiedMs(const struct stat &status)
{
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

}  // namespace

// O_NONBLOCK keeps the open of a pipe or a device from waiting; a regular
// file reads the same with it.
FolderEntry ReadEntry(const QString &path, qint64 maxBytes)
{
    OpenFile file;
    file.Reset(::open(Encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid())
        return EntryThatWouldNotOpen(path, errno);
    struct stat status {};
    if (::fstat(Descriptor(file), &status) != 0)
        return EntryThatWouldNotOpen(path, errno);
    if (!S_ISREG(status.st_mode))
        return Detail::EntryOfKind(FolderEntry::Kind::NotRegular);
    if (HeldElsewhere(Descriptor(file)))
        return Detail::EntryOfKind(FolderEntry::Kind::OpenElsewhere);
    return Detail::ReadOpenedEntry(file, path, qint64(status.st_size), ModifiedMs(status), maxBytes);
}

QStringList FilesWithSuffix(const QString &folder, const QString &suffix)
{
    QStringList names;
    DIR *directory = ::opendir(Encoded(folder).constData());
    if (directory == nullptr)
        return names;
    while (const dirent *entry = ::readdir(directory)) {
        const QString name = Decoded(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!name.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        // Most file systems tell the kind in the entry itself; an entry that
        // does not say is looked at without following a link.
        if (entry->d_type == DT_DIR)
            continue;
        struct stat status {};
        if (entry->d_type != DT_UNKNOWN
            || (::lstat(Encoded(folder + name).constData(), &status) == 0 && !S_ISDIR(status.st_mode)))
            names.append(name);
    }
    ::closedir(directory);
    return names;
}

FileIdentity Identify(const QString &path)
{
    struct stat status {};
    FileIdentity identity;
    if (::lstat(Encoded(path).constData(), &status) != 0)
        return identity;
    identity.present = true;
    identity.link = S_ISLNK(status.st_mode);
    identity.device = quint64(status.st_dev);
    identity.file = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

}  // namespace Platform::Native

namespace Platform {

using Native::Encoded;

bool FileExists(const QString &path)
{
    struct stat status {};
    return ::lstat(Encoded(path).constData(), &status) == 0 && !S_ISDIR(status.st_mode);
}

qint64 FileSize(const QString &path)
{
    struct stat status {};
    if (::stat(Encoded(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return qint64(status.st_size);
}

}  // namespace Platform

}  // namespace Catraca
