#pragma once

#include "cache/base/Platform.h"

#include <QString>
#include <exception>

namespace Catraca {

// Failures as the status bar tells them to the operator: in the program's own
// Portuguese words, with the system's code for whoever looks it up, never in
// the system's own text (which may be in another language).
namespace SystemErrorWords {

// "disco cheio (código 28)"; "erro do sistema (código N)" for a code without
// words of its own.
QString Of(Platform::Error code);

// A file the system refused, in words: "disco cheio (código 28) ao gravar
// data.cds", the file named from the program's folder. Any other failure by
// its own message; an empty text for none.
QString OfFailure(const std::exception_ptr &failure);

}  // namespace SystemErrorWords

}  // namespace Catraca
