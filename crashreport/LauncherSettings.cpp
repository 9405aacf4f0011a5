/*
 * Reads one value from a key=value file by a linear scan, and turns CrashFileTimeInterval into
 * positive seconds, logging and falling back to the default otherwise.
 */
#include "LauncherSettings.h"

#include <charconv>
#include <fstream>

#include "FaultscoutLog.h"

namespace faultscout {

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  // An all-blank line trims to empty and is then skipped.
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string readSetting(const std::string& path, const std::string& key) {
  // A missing or unreadable file yields no lines, so the result is empty.
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    // The first matching key wins, and the value is everything after the first '=', so "a=b=c"
    // gives "b=c".
    if (trimmed(text.substr(0, equals)) == key) return trimmed(text.substr(equals + 1));
  }
  return {};
}

int crashFileTimeInterval(const std::string& path) {
  const std::string text = readSetting(path, "CrashFileTimeInterval");
  if (text.empty()) return kDefaultCrashFileTimeInterval;
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Rejects trailing text such as "10s", values outside int range, zero and negatives; from_chars
  // also refuses a leading '+'.
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) {
    logLine("CrashFileTimeInterval \"%s\" is not a number of seconds, using %d", text.c_str(),
            kDefaultCrashFileTimeInterval);
    return kDefaultCrashFileTimeInterval;
  }
  return seconds;
}

}  // namespace faultscout
