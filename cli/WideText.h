// UTF-8 <-> UTF-32 for the engine's wide-character interface, without
// touching the process locale.
#pragma once

#include <optional>
#include <string>

namespace reelfix_cli {

// Nothing when `utf8` is not valid UTF-8.
std::optional<std::wstring> WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);

}  // namespace reelfix_cli
