// Lower case for file extensions. Only ASCII letters change: the extensions
// the engine knows are ASCII, and the manager, the factory and the repairers
// must all agree on what a name becomes.
#pragma once

#include <string>

namespace util {

inline std::wstring LowerCaseAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
  return text;
}

}  // namespace util
