#pragma once

namespace Catraca {

// The resident set of this process in bytes (VmRSS). Linux keeps it in
// /proc; elsewhere a row that reads it reports an error.
double ResidentBytes();

}  // namespace Catraca
