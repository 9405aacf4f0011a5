/*
 * Both conversions delegate to the engine's own functions, so CLI and engine encode names
 * identically.
 */
#include "WideText.h"

#include "reelfix/WideNames.h"

namespace reelfix_cli {

std::wstring WideFromBytes(const std::string& bytes) {
  return reelfix::WideFromNameBytes(bytes);
}

std::string BytesFromWide(const std::wstring& wide) {
  return reelfix::NameBytesFromWide(wide);
}

}  // namespace reelfix_cli
