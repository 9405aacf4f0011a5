#include "FaultscoutLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace faultscout {

void logLine(const char* format, ...) {
  // The two watchers log from their own threads: one line at a time.
  static std::mutex mutex;
  va_list arguments;
  va_start(arguments, format);
  char buffer[2048];
  vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  std::string line = std::string("Faultscout: ") + buffer;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(mutex);
  fputs(line.c_str(), stderr);
  fflush(stderr);
}

}  // namespace faultscout
