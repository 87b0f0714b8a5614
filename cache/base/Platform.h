#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace Catraca {

// Every call into the operating system's file layer goes through here, so the
// rest of the program is portable and tests can make file operations fail.
//
// Two layers: the functions that return an Error report every failure as the
// system's own code and throw nothing; the few that throw wrap them, raising
// EFOpenError or EFCreateError with the file's full path and the code. Below
// both, each step that reaches the system (an open, a write, a flush, a
// rename, a delete) passes one check where a test may make it fail.
//
// Nothing the program writes goes through a link: a file is created,
// appended to, cut or replaced only when it is not a link (nor, for an
// append or a cut, a second name of another file), in a folder opened
// without following a link (on Windows: no reparse point). Such a link is
// refused with an error IsLinkRefused tells, and left as it is.
namespace Platform {

// The running program's folder, ending in the platform's path separator.
// Defined in a file of its own, ProgramFolder.cpp, so that a test program
// links a definition of its own in its place.
QString ProgramFolder();

QChar PathSeparator();

// The system's own code for a failure (errno, GetLastError()); 0 is success.
using Error = long;

// The operating system's text for an error code, without trailing blanks,
// control characters and full stops.
QString SystemErrorText(Error error);
// Whether the failure was a link, junction or other redirection met where the
// program would have written: it is refused, never followed.
bool IsLinkRefused(Error error);
// Whether the failure was a file or folder that does not exist.
bool IsMissing(Error error);

// The file operations of the layer, as a build that injects faults sees them
// (see Detail::FaultInjected in PlatformNative.h).
enum class FileOperation { Open, Write, Flush, Rename, Delete };

// ---- The throwing layer --------------------------------------------------

// The whole content of a file, at most maxBytes of it (-1: no limit);
// EFOpenError "Cannot open file "%s". %s" when it cannot be opened or read, or
// is larger (EFileTooLarge).
QByteArray ReadWholeFile(const QString &path, qint64 maxBytes = -1);

// At most the last maxBytes bytes of a file (all of a shorter one); EFOpenError
// as ReadWholeFile.
QByteArray ReadFileTail(const QString &path, qint64 maxBytes);

// Whether the durable writer flushes the folder's entries after its rename.
// Later leaves that to the caller's own SyncFolder: until then a power cut may
// bring back the old file whole under the name, so only a caller that keeps
// what it needs to write the new one again may choose it.
enum class FolderSync { Now, Later };

// The one durable writer. Replaces the file with these bytes atomically:
// a temporary file in the same folder, written, flushed to disk, renamed over
// the target, the folder synced (unless Later). On failure the old file stays
// whole, the temporary file is removed, and EFCreateError "Cannot create file
// "%s". %s" names the target. The rename replaces a link at the target's name
// as an entry; nothing is written through it.
void WriteFileDurably(const QString &path, const QByteArray &bytes, FolderSync folderSync = FolderSync::Now);

// Appends these bytes at the end of the file (made when missing) in one
// write and flushes them to disk before returning. A crash during the write
// can leave a torn tail, which the file's reader must recognise.
// EFCreateError "Cannot create file "%s". %s" on failure.
void AppendDurably(const QString &path, const QByteArray &bytes);

// Cuts the file back to its first `length` bytes and flushes it.
// EFCreateError "Cannot create file "%s". %s" on failure.
void TruncateFile(const QString &path, qint64 length);

// Makes the folder (its parent must exist) unless it is there already as a
// real folder. EFCreateError "Cannot create file "%s". %s" when it cannot be
// made, or when a link or a file stands in its place.
void MakeFolder(const QString &path);

// Flushes the folder's entries to disk, so that a file made, renamed or
// deleted in it stays so through a power cut. EFOpenError "Cannot open file
// "%s". %s" on failure.
void SyncFolder(const QString &path);

// ---- The returning layer -------------------------------------------------

// WriteFileDurably, returning the error instead.
[[nodiscard]] Error TryWriteFileDurably(const QString &path, const QByteArray &bytes,
                                        FolderSync folderSync = FolderSync::Now);
// AppendDurably, returning the error instead.
[[nodiscard]] Error TryAppendDurably(const QString &path, const QByteArray &bytes);

// Renames without ever replacing an existing target.
[[nodiscard]] Error RenameNoReplace(const QString &from, const QString &to);

// Deletes a file, or a link itself (never what it leads to); never a folder.
[[nodiscard]] Error RemoveFile(const QString &path);

// What reading one entry of a folder found. Nothing is followed and nothing
// is opened in a way that can block, so a link, a pipe or a device is told
// as such without being read; only a regular file is read.
struct FolderEntry {
    enum class Kind {
        Read,           // a regular file, whole in `content`
        Missing,        // gone since it was listed
        OpenElsewhere,  // another process holds it open: it may be half written
        Link,           // a symbolic link or another kind of redirection
        NotRegular,     // a pipe, device, socket or folder
        Forbidden,      // a regular file this process may not read
        Unreadable,     // reading it failed, perhaps for a while only
        TooLarge,       // more than maxBytes were there to read
    };
    Kind kind = Kind::Missing;
    QByteArray content;
    qint64 modifiedMs = 0;  // when its content last changed, ms since the epoch
    QString failure;        // Forbidden, Unreadable, TooLarge: the error's message
};
FolderEntry ReadFolderEntry(const QString &path, qint64 maxBytes);

// Whether an entry other than a folder is at the path; a link is not
// followed, so one that leads nowhere is there too.
bool FileExists(const QString &path);

// Size in bytes of a plain file; -1 when it is missing or not a plain file.
qint64 FileSize(const QString &path);

// Names of the entries of a folder (hidden ones included, folders excluded,
// links and other kinds of entry included) that end in the given suffix,
// without regard to case, sorted by name without regard to case. Empty when
// the folder is missing. A name the system keeps as bytes that are not valid
// text still names its entry when handed back.
QStringList FilesWithSuffix(const QString &folder, const QString &suffix);

// Reads a file piece by piece, for one too large to read whole; a link is
// refused, never followed. Reads pass no fault check but the open.
class FileReader {
public:
    // `error` tells why the file could not be opened (IsMissing: it is not
    // there); the reader then reads nothing.
    FileReader(const QString &path, Error &error);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // Up to maxBytes from the offset into `bytes`; fewer at the file's end,
    // none past it.
    [[nodiscard]] Error ReadAt(qint64 offset, qsizetype maxBytes, QByteArray &bytes);

private:
    struct Opened;
    std::unique_ptr<Opened> opened_;
};

// Which file a name stands for at one moment, the name itself looked at (a
// link is not followed): a file replaced by another, or rewritten by another
// program, no longer has the identity it had.
struct FileIdentity {
    bool present = false;
    bool link = false;
    quint64 device = 0;
    quint64 file = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    bool operator==(const FileIdentity &) const = default;
};
FileIdentity IdentityOf(const QString &path);

// An exclusive lock the system holds for this process on a file until the
// object goes or the process ends, however it ends: a killed holder never
// blocks the next one.
class FileLock {
public:
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock on the file (made when missing, never through a link).
    // Null when it cannot be had; `error` then tells why, and
    // IsHeldElsewhere(error) whether another holder has it.
    static std::unique_ptr<FileLock> Take(const QString &path, Error &error);
    static bool IsHeldElsewhere(Error error);

private:
    struct Held;
    explicit FileLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace Platform

}  // namespace Catraca
