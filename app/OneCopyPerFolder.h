#pragma once

#include "cache/base/Platform.h"

#include <QString>
#include <memory>

namespace Catraca {

// One copy of the program per folder: two copies on one data.cds each save
// their own table over the other's, and commands and releases are lost. The
// first copy holds the system's lock on a file beside the program while it
// runs. The system lets go of it when the copy ends, however it ends, so a
// copy that was killed never blocks the next one.
namespace OneCopyPerFolder {

inline const QString LockFileName = QStringLiteral("Emulador.lock");

// What a copy that may not run ends with.
constexpr int kRefusedExitCode = 3;

// Whether anyone can see and answer a box: on a platform without a display
// a box would wait for ever.
bool BoxesCanBeAnswered();

// The folder's lock (the folder ends in the path separator), held by this
// copy until the pointer goes. Null when another copy holds it or it cannot
// be had; the operator has then been told why, in a box when `inABox`, and
// always on the standard error output.
std::unique_ptr<Platform::FileLock> Take(const QString &folder, bool inABox);

}  // namespace OneCopyPerFolder

}  // namespace Catraca
