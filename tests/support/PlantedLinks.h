#pragma once

#include <QString>

namespace Catraca {

// Entries that lead elsewhere, as whoever may write beside the program could
// plant them where the program reads or writes.
enum class LinkKind {
    Symbolic,    // a symbolic link, to a file or a folder
    Junction,    // Windows only: a folder's mount point, which any user may make
    SecondName,  // a hard link: a second name of one file
};

// Why this test program cannot make a link of that kind; empty when it can.
// Told by making one and looking at what was made: on Windows that takes a
// right a user may lack, and Wine answers success and makes nothing.
QString WhyNoLink(LinkKind kind);

// Makes a link of that kind at `link` to `target` (relative to the link's
// folder, or absolute). True only when the entry made is such a link.
bool MakeLink(LinkKind kind, const QString &target, const QString &link);

// Whether the entry itself is a symbolic link or a junction. QFileInfo's
// isSymLink also takes a Windows shortcut file for one.
bool IsLink(const QString &path);

// Renames over an existing file, as another program may: POSIX's rename
// replaces it, Windows' C library refuses.
bool RenameOver(const QString &from, const QString &to);

}  // namespace Catraca
