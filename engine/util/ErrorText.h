// The system's words for an errno value, safe to call from any thread.
#pragma once

#include <cstring>
#include <string>

namespace util {

inline std::string ErrnoText(int error) {
  char buffer[256];
  // GNU strerror_r: the text may or may not be written into the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace util
