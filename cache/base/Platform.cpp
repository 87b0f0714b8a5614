/*
 * Implements the file layer over the Native functions, with paths made absolute and native, and
 * each system step wrapped in Step's fault check. Writes first resolve the target to a Place,
 * which is its folder opened as itself plus a name. Later opens, renames and removes then act
 * relative to that folder handle. The durable writer creates an exclusively named temporary beside
 * the target, writes and flushes it, renames it over the target and syncs the folder unless told
 * Later. Whole-file reads go through ReadToEnd, which grows its buffer and enforces the size
 * limit. FileReader and FileLock keep their native file in a private struct held by unique_ptr for
 * the object's lifetime.
 */
#include "cache/base/Platform.h"

#include "cache/base/Exceptions.h"
#include "cache/base/PlatformNative.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace Catraca {

namespace Platform {

using Native::Access;

namespace {

QString FullPath(const QString &path)
{
    // QFileInfo resolves a relative path against the current folder, and the result uses native
    // separators, which Locate's search for PathSeparator relies on.
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The one place where a test's injected failure is seen: every step that
// reaches the system passes here once, with the path it acts on.
template <typename Call>
Error Step(FileOperation operation, const QString &path, Call call)
{
    // With a fault injected the real call is never made, so a test sees the error without the
    // system being touched.
    if (Detail::FaultInjected(operation, path))
        return Native::kInjectedError;
    return call();
}

// A file's place: its folder, opened as itself, and its name there.
struct Place {
    // Handle of the containing folder, opened by Locate; the system calls name the file relative
    // to it.
    Native::Folder folder;
    QString name;

    // Used only for fault checks and messages; the system calls themselves take folder and name.
    QString Path() const { return Detail::WithSeparator(folder.path) + name; }
};

Error Locate(const QString &path, Place &place)
{
    const QString full = FullPath(path);
    const qsizetype separator = full.lastIndexOf(PathSeparator());
    QString folder = full.left(separator + 1);
    if (folder.size() > 1 && !folder.endsWith(QStringLiteral(":\\")))
        folder.chop(1);
    place.name = full.mid(separator + 1);
    return Step(FileOperation::Open, folder, [&] { return Native::OpenFolder(folder, place.folder); });
}

Error OpenIn(const Place &place, Access access, Native::OpenFile &file)
{
    return Step(FileOperation::Open, place.Path(), [&] { return Native::OpenIn(place.folder, place.name, access, file); });
}

// Every byte written, flushed to disk, the file closed.
Error WriteFlushClose(Native::OpenFile &file, const QString &path, const QByteArray &bytes, bool everything)
{
    // A failing write or flush returns at once without closing the file; the caller deals with the
    // open file.
    if (const Error error = Step(FileOperation::Write, path, [&] { return Native::WriteAll(file, bytes); }))
        return error;
    if (const Error error = Step(FileOperation::Flush, path, [&] { return Native::Flush(file, everything); }))
        return error;
    // Close's own error becomes the result, so a failure reported only at close is not lost.
    return file.Close();
}

Error RemoveIn(const Place &place)
{
    return Step(FileOperation::Delete, place.Path(), [&] { return Native::Remove(place.folder, place.name); });
}

// A name in the target's folder that no file has yet; the exclusive create
// that follows settles any race.
QString TemporaryNameFor(const QString &name)
{
    // 64 random bits in hex after a leading dot: a target data.cds gives a name like
    // .data.cds.tmp- followed by hex digits, hidden on Unix-like systems.
    const QString unique = QString::number(QRandomGenerator::global()->generate64(), 16);
    return QLatin1Char('.') + name + QStringLiteral(".tmp-") + unique;
}

[[noreturn]] void ThrowCreateError(const QString &path, Error error)
{
    // The raw code travels with the exception as its SystemCode, beside the full path in the
    // message.
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FullPath(path), Native::ErrorText(error)),
                        error);
}

[[noreturn]] void ThrowOpenError(const QString &path, Error error)
{
    // Same "Cannot open file" text that ReadFolderEntry puts in an entry's failure.
    throw EFOpenError(Detail::OpenErrorText(path, Native::ErrorText(error)), error);
}

[[noreturn]] void ThrowTooLarge(const QString &path, qint64 maxBytes)
{
    // No system code is passed, so SystemCode stays 0: the limit, not the system, refused the
    // file.
    throw EFileTooLarge(
        Detail::OpenErrorText(path, QStringLiteral("The file is larger than %1 bytes").arg(maxBytes)));
}

}  // namespace

namespace Detail {

QString WithSeparator(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    return native.endsWith(PathSeparator()) ? native : native + PathSeparator();
}

QString OpenErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(FullPath(path), reason);
}

FolderEntry EntryOfKind(FolderEntry::Kind kind, const QString &failure)
{
    FolderEntry entry;
    entry.kind = kind;
    entry.failure = failure;
    return entry;
}

QString TrimErrorText(QString text)
{
    // Drops trailing code units up to 0x20 (blanks and control characters) and full stops: "Access
    // is denied.\r\n" becomes "Access is denied", and a text made only of these becomes empty.
    while (!text.isEmpty() && (text.back().unicode() <= 0x20 || text.back() == QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Reads until a read returns nothing, so a file that grew after it was opened is still read to its
// end. lengthAtOpen only sizes the first buffer and makes the first limit check. A maxBytes of -1
// means no limit.
Error ReadToEnd(const Native::OpenFile &file, qint64 lengthAtOpen, qint64 maxBytes, QByteArray &content,
                        bool &tooLarge)
{
    constexpr qsizetype kGrowth = 65536;
    // A file already over the limit at open is refused before any byte is read, and content is
    // left untouched.
    tooLarge = maxBytes >= 0 && lengthAtOpen > maxBytes;
    if (tooLarge)
        return 0;
    // One byte more than the file holds, so the read that meets its end has room.
    content.resize(qsizetype(std::max<qint64>(lengthAtOpen, 0)) + 1);
    qsizetype filled = 0;
    for (;;) {
        // Buffer full: it grows by 64 KiB. With lengthAtOpen 100 the buffer holds 101, so only a
        // file that grew ever reaches this.
        if (filled == content.size())
            content.resize(content.size() + kGrowth);
        qsizetype got = 0;
        // On a read error content keeps the partial buffer; both callers here then discard it.
        if (const Error error = Native::ReadSome(file, content.data() + filled, content.size() - filled, got))
            return error;
        if (got == 0)
            break;
        filled += got;
        // Checked after each read: with maxBytes 100 and a file that grew past 100, the refusal
        // comes once filled exceeds 100, not at the file's end.
        tooLarge = maxBytes >= 0 && filled > maxBytes;
        if (tooLarge)
            return 0;
    }
    // Drops the spare byte and any unused growth.
    content.resize(filled);
    return 0;
}

// Turns ReadToEnd's outcome into an entry: Read with the content and the given time, or a fresh
// Unreadable or TooLarge entry carrying a message and no content.
FolderEntry ReadOpenedEntry(const Native::OpenFile &file, const QString &path, qint64 lengthAtOpen,
                            qint64 modifiedMs, qint64 maxBytes)
{
    FolderEntry entry = EntryOfKind(FolderEntry::Kind::Read);
    entry.modifiedMs = modifiedMs;
    bool tooLarge = false;
    if (const Error error = ReadToEnd(file, lengthAtOpen, maxBytes, entry.content, tooLarge))
        return EntryOfKind(FolderEntry::Kind::Unreadable, OpenErrorText(path, Native::ErrorText(error)));
    if (tooLarge)
        return EntryOfKind(FolderEntry::Kind::TooLarge,
                           OpenErrorText(path, QStringLiteral("The file is larger than %1 bytes").arg(maxBytes)));
    return entry;
}

}  // namespace Detail

QChar PathSeparator()
{
    return QDir::separator();
}

QString SystemErrorText(Error error)
{
    return Native::ErrorText(error);
}

bool IsLinkRefused(Error error)
{
    return Native::IsLinkRefused(error);
}

bool IsMissing(Error error)
{
    return Native::IsMissing(error);
}

// ---- Reading -------------------------------------------------------------

namespace {

// With tailOnly the read starts at length minus maxBytes and passes no limit to ReadToEnd. For
// example, length 1000 and maxBytes 200 seek to 800 and size the buffer for 200. Without tailOnly,
// maxBytes caps the whole read.
QByteArray ReadFrom(const QString &path, qint64 maxBytes, bool tailOnly)
{
    const QString full = FullPath(path);
    Native::OpenFile file;
    qint64 length = 0;
    // Only the open is fault-checked; the seek and the reads are not.
    if (const Error error = Step(FileOperation::Open, full, [&] { return Native::OpenForReading(full, file, length); }))
        ThrowOpenError(full, error);
    if (tailOnly && length > maxBytes) {
        if (const Error error = Native::SeekTo(file, length - maxBytes))
            ThrowOpenError(full, error);
        length = maxBytes;
    }
    QByteArray content;
    bool tooLarge = false;
    if (const Error error = Detail::ReadToEnd(file, length, tailOnly ? -1 : maxBytes, content, tooLarge))
        ThrowOpenError(full, error);
    if (tooLarge)
        ThrowTooLarge(full, maxBytes);
    return content;
}

}  // namespace

QByteArray ReadWholeFile(const QString &path, qint64 maxBytes)
{
    return ReadFrom(path, maxBytes, false);
}

QByteArray ReadFileTail(const QString &path, qint64 maxBytes)
{
    return ReadFrom(path, maxBytes, true);
}

FolderEntry ReadFolderEntry(const QString &path, qint64 maxBytes)
{
    const QString full = FullPath(path);
    FolderEntry entry;
    // The fault check wraps the whole native read, and an injected failure becomes an Unreadable
    // entry rather than a throw.
    const Error injected = Step(FileOperation::Open, full, [&] {
        entry = Native::ReadEntry(full, maxBytes);
        return Error(0);
    });
    if (injected != 0)
        return Detail::EntryOfKind(FolderEntry::Kind::Unreadable,
                                   Detail::OpenErrorText(full, Native::ErrorText(injected)));
    return entry;
}

// ---- Writing -------------------------------------------------------------

// Only a temporary file this call made is removed: the exclusive create
// fails when the name was already taken.
Error TryWriteFileDurably(const QString &path, const QByteArray &bytes, FolderSync folderSync)
{
    // Each step returns its error at once; the temporary exists only after the exclusive create
    // succeeds, so only then is there anything to remove.
    Place target;
    if (const Error error = Locate(path, target))
        return error;
    const QString temporaryName = TemporaryNameFor(target.name);
    // Made in the target's own folder, so the final rename stays within one folder.
    const QString temporaryPath = Detail::WithSeparator(target.folder.path) + temporaryName;
    Native::OpenFile file;
    Error error = Step(FileOperation::Open, temporaryPath, [&] {
        return Native::OpenIn(target.folder, temporaryName, Access::CreateNew, file);
    });
    if (error != 0)
        return error;
    // The outcome of KeepPermissions is not checked, so it never fails the save.
    Native::KeepPermissions(target.folder, target.name, file);
    // Written and flushed before the rename, so the name never points at a file whose bytes are
    // not yet on disk.
    error = WriteFlushClose(file, temporaryPath, bytes, true);
    if (error == 0) {
        error = Step(FileOperation::Rename, temporaryPath, [&] {
            // The final true lets this rename replace the existing target, unlike RenameNoReplace,
            // which passes false.
            return Native::Rename(target.folder, temporaryName, target.folder, target.name, true);
        });
    }
    // Whichever step failed, the temporary is closed and then removed. Neither result is kept, so
    // the caller gets the first error.
    if (error != 0) {
        (void)file.Close();
        (void)Step(FileOperation::Delete, temporaryPath, [&] { return Native::Remove(target.folder, temporaryName); });
        return error;
    }
    if (folderSync == FolderSync::Later)
        return 0;
    // Synced through the folder handle Locate opened, which is the same folder the rename acted
    // in.
    return Step(FileOperation::Flush, target.folder.path, [&] { return Native::SyncFolder(target.folder); });
}

void WriteFileDurably(const QString &path, const QByteArray &bytes, FolderSync folderSync)
{
    if (const Error error = TryWriteFileDurably(path, bytes, folderSync))
        ThrowCreateError(path, error);
}

Error TryAppendDurably(const QString &path, const QByteArray &bytes)
{
    // Each step runs only if the one before succeeded, and the first error is returned. The file
    // is written in place, with no temporary and no rename.
    Place place;
    Native::OpenFile file;
    Error error = Locate(path, place);
    if (error == 0)
        error = OpenIn(place, Access::Append, file);
    if (error == 0)
        error = WriteFlushClose(file, place.Path(), bytes, false);
    return error;
}

void AppendDurably(const QString &path, const QByteArray &bytes)
{
    if (const Error error = TryAppendDurably(path, bytes))
        ThrowCreateError(path, error);
}

void TruncateFile(const QString &path, qint64 length)
{
    Place place;
    Native::OpenFile file;
    Error error = Locate(path, place);
    if (error == 0)
        error = OpenIn(place, Access::Rewrite, file);
    if (error == 0)
        error = Step(FileOperation::Write, place.Path(), [&] { return Native::CutTo(file, length); });
    if (error == 0)
        error = WriteFlushClose(file, place.Path(), QByteArray(), false);
    if (error != 0)
        ThrowCreateError(path, error);
}

void MakeFolder(const QString &path)
{
    QString full = FullPath(path);
    while (full.size() > 1 && full.endsWith(PathSeparator()) && !full.endsWith(QStringLiteral(":\\")))
        full.chop(1);
    Native::Folder folder;
    Error error = Step(FileOperation::Open, full, [&] { return Native::CreateFolder(full); });
    // The folder is opened only after the create succeeded; a failure of either throws with the
    // full path.
    if (error == 0)
        error = Step(FileOperation::Open, full, [&] { return Native::OpenFolder(full, folder); });
    if (error != 0)
        ThrowCreateError(full, error);
}

void SyncFolder(const QString &path)
{
    const QString full = FullPath(path);
    Native::Folder folder;
    Error error = Step(FileOperation::Open, full, [&] { return Native::OpenFolder(full, folder); });
    if (error == 0)
        error = Step(FileOperation::Flush, full, [&] { return Native::SyncFolder(folder); });
    // Throws EFOpenError rather than EFCreateError, since the folder is opened here, not made.
    if (error != 0)
        ThrowOpenError(full, error);
}

// ---- Renaming and deleting -----------------------------------------------

Error RenameNoReplace(const QString &from, const QString &to)
{
    Place source;
    Place target;
    // Both paths are resolved before anything is renamed, so a bad target leaves the source
    // untouched. The two folder handles allow a move between folders.
    Error error = Locate(from, source);
    if (error == 0)
        error = Locate(to, target);
    if (error != 0)
        return error;
    return Step(FileOperation::Rename, source.Path(), [&] {
        return Native::Rename(source.folder, source.name, target.folder, target.name, false);
    });
}

Error RemoveFile(const QString &path)
{
    Place place;
    if (const Error error = Locate(path, place))
        return error;
    return RemoveIn(place);
}

// ---- Looking -------------------------------------------------------------

QStringList FilesWithSuffix(const QString &folder, const QString &suffix)
{
    QStringList names = Native::FilesWithSuffix(Detail::WithSeparator(folder), suffix);
    // Case-insensitive order, with an exact comparison of code units breaking ties: A.cds sorts
    // before a.cds, because 'A' comes before 'a'.
    std::sort(names.begin(), names.end(), [](const QString &left, const QString &right) {
        const int order = left.compare(right, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : left < right;
    });
    return names;
}

FileIdentity IdentityOf(const QString &path)
{
    return Native::Identify(FullPath(path));
}

struct FileReader::Opened {
    // Keeps the native file type out of the header. The destructor is defined in this file, where
    // Opened is complete, as unique_ptr requires.
    Native::OpenFile file;
};

FileReader::FileReader(const QString &path, Error &error) : opened_(std::make_unique<Opened>())
{
    const QString full = FullPath(path);
    qint64 length = 0;
    // When the open fails the file stays invalid, and ReadAt then returns no bytes and no error.
    error = Step(FileOperation::Open, full, [&] { return Native::OpenForReading(full, opened_->file, length); });
}

FileReader::~FileReader() = default;

Error FileReader::ReadAt(qint64 offset, qsizetype maxBytes, QByteArray &bytes)
{
    // Loops because one read may return fewer bytes than asked, and stops when a read returns 0.
    // Offset 90 in a 100-byte file with maxBytes 50 gives 10 bytes. On any error bytes is emptied,
    // so a partial read is never handed back.
    bytes.clear();
    if (!opened_->file.Valid())
        return 0;
    bytes.resize(maxBytes);
    qsizetype filled = 0;
    Error error = Native::SeekTo(opened_->file, offset);
    while (error == 0 && filled < maxBytes) {
        qsizetype got = 0;
        error = Native::ReadSome(opened_->file, bytes.data() + filled, maxBytes - filled, got);
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(error == 0 ? filled : 0);
    return error;
}

// ---- Locking -------------------------------------------------------------

struct FileLock::Held {
    Native::OpenFile file;
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}

FileLock::~FileLock() = default;

std::unique_ptr<FileLock> FileLock::Take(const QString &path, Error &error)
{
    // Steps run in order, each only if the previous one succeeded. On failure the partly opened
    // file goes away with held, and null is returned with the error set.
    auto held = std::make_unique<Held>();
    Place place;
    error = Locate(path, place);
    if (error == 0)
        error = OpenIn(place, Access::Lock, held->file);
    if (error == 0)
        error = Native::TryLock(held->file);
    if (error != 0)
        return nullptr;
    // Built with new rather than make_unique because the constructor is private.
    return std::unique_ptr<FileLock>(new FileLock(std::move(held)));
}

bool FileLock::IsHeldElsewhere(Error error)
{
    return Native::IsLockHeld(error);
}

}  // namespace Platform

}  // namespace Catraca
