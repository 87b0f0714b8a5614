#pragma once

#include "cache/base/Platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Catraca {

// What each operating system provides to the portable file layer: one step
// each, returning the system's error code (0 on success) and throwing
// nothing. One source file per system defines these, chosen by the build;
// only the portable layer calls them, each through its one fault check.
namespace Platform::Native {

// The code reported for a failure that a test injected.
extern const Error kInjectedError;
// The code of a link refused where the program writes.
extern const Error kLinkRefused;

Error LastError();
QString ErrorText(Error error);
bool IsLinkRefused(Error error);
bool IsMissing(Error error);
bool IsLockHeld(Error error);

#if defined(_WIN32)
using RawFile = void *;  // a HANDLE
#else
using RawFile = int;     // a descriptor
#endif

// One open file or folder of the system, closed once.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile() { (void)Close(); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    RawFile Raw() const { return raw_; }
    void Reset(RawFile raw);
    bool Valid() const;
    Error Close();

private:
    RawFile raw_ = Invalid();
    static RawFile Invalid();
};

// A folder opened as itself, never through a link, for naming its entries.
struct Folder {
    QString path;  // in the platform's form, ending in the separator
    OpenFile handle;
};

Error OpenFolder(const QString &path, Folder &folder);
// Makes the folder; one already there is no failure (opening it checks it).
Error CreateFolder(const QString &path);

enum class Access {
    CreateNew,  // a new file; fails when the name is taken, by a link too
    Append,     // at the end, made when missing; not a link nor a second name
    Rewrite,    // an existing file, for cutting; not a link nor a second name
    Lock,       // made when missing, opened for locking only; not a link
};
Error OpenIn(const Folder &folder, const QString &name, Access access, OpenFile &file);
Error WriteAll(const OpenFile &file, const QByteArray &bytes);
// Content to disk; `everything` also the file's metadata.
Error Flush(const OpenFile &file, bool everything);
Error CutTo(const OpenFile &file, qint64 length);
// Gives a new file the permissions of the one it replaces, where files have them.
void KeepPermissions(const Folder &folder, const QString &targetName, const OpenFile &file);
Error Rename(const Folder &from, const QString &fromName, const Folder &to, const QString &toName, bool replace);
Error Remove(const Folder &folder, const QString &name);
// Makes renames and deletions in the folder durable.
Error SyncFolder(const Folder &folder);
Error TryLock(const OpenFile &file);

// Reading, by path, never through a link; entries of a folder are read by
// ReadEntry, which tells a link and what else is no regular file from one.
Error OpenForReading(const QString &path, OpenFile &file, qint64 &length);
Error ReadSome(const OpenFile &file, char *into, qsizetype room, qsizetype &got);
Error SeekTo(const OpenFile &file, qint64 offset);
FolderEntry ReadEntry(const QString &path, qint64 maxBytes);
// Names of the entries but folders in the folder that end in the suffix, in
// no order.
QStringList FilesWithSuffix(const QString &folder, const QString &suffix);
FileIdentity Identify(const QString &path);

}  // namespace Platform::Native

// Shared by the portable part and the system files.
namespace Platform::Detail {

// Whether the operation is to fail before it reaches the system, as it would
// there with EIO. Every step of the layer asks once, with the path it acts
// on: a durable write opens its folder and its temporary file
// (".<name>.tmp-..." beside the target), writes and flushes the temporary
// file, renames it (Rename with the temporary file's path) and, unless told
// Later, flushes the folder (Flush with the folder's path, ending in the
// separator); a rename reports its source. The program's own definition, in
// NoInjectedFaults.cpp, never fails anything; a test program links a
// definition of its own.
bool FaultInjected(FileOperation operation, const QString &path);
// The folder in the platform's form, ending in its path separator.
QString WithSeparator(const QString &folder);
// "Cannot open file "%s". %s" with the full path.
QString OpenErrorText(const QString &path, const QString &reason);
// Drops the trailing blanks, control characters and full stops that the
// operating system's texts end with.
QString TrimErrorText(QString text);
FolderEntry EntryOfKind(FolderEntry::Kind kind, const QString &failure = QString());
// Reads an open file to its end, at most maxBytes (-1: no limit); the length
// at open sizes the buffer, and a file that grows meanwhile is still read to
// its end. `tooLarge` tells a file past the limit.
Error ReadToEnd(const Native::OpenFile &file, qint64 lengthAtOpen, qint64 maxBytes, QByteArray &content,
                        bool &tooLarge);
// A regular file opened for ReadEntry, read whole: Read, Unreadable or TooLarge.
FolderEntry ReadOpenedEntry(const Native::OpenFile &file, const QString &path, qint64 lengthAtOpen,
                            qint64 modifiedMs, qint64 maxBytes);

}  // namespace Platform::Detail

}  // namespace Catraca
