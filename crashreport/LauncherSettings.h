// Faultscout's own settings: a key=value file beside its executable
// ("Faultscout.conf"), of which only "CrashFileTimeInterval" is read.
#pragma once

#include <string>

namespace faultscout {

inline constexpr const char* kSettingsFileName = "Faultscout.conf";
inline constexpr int kDefaultCrashFileTimeInterval = 20;

// The value of `key` in a key=value file ("#" starts a comment line, spaces
// around key and value are ignored); empty when the file or the key is missing.
std::string readSetting(const std::string& path, const std::string& key);

// "CrashFileTimeInterval" in seconds from the file at `path`; 20 when the
// file, the key or a positive whole number is missing.
int crashFileTimeInterval(const std::string& path);

}  // namespace faultscout
