// Names and texts <-> UTF-32 for the engine's wide-character interface,
// without touching the process locale. Linux names are bytes, not always
// UTF-8: the engine reads the same escape for a stray byte (see WideText.cpp),
// so every name reaches it and comes back unchanged.
#pragma once

#include <string>

namespace reelfix_cli {

std::wstring WideFromBytes(const std::string& bytes);
std::string BytesFromWide(const std::wstring& wide);

}  // namespace reelfix_cli
