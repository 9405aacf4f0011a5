// Faultscout's log: one line per message on standard error, which it shares
// with the application that started it.
#pragma once

#include <cstdarg>

namespace faultscout {

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace faultscout
