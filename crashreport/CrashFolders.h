// Where crash reports live: the system's crash folder and the user's own,
// which the desktop application's crash handler writes into.
#pragma once

#include <string>
#include <vector>

namespace faultscout {

// The folder of the running executable (from /proc/self/exe).
std::string executableFolder();
// $XDG_STATE_HOME/Fixaro/crash/ (default ~/.local/state/Fixaro/crash/),
// with a trailing slash.
std::string userCrashFolder();
// The folders searched for a crash report, system folder first.
std::vector<std::string> crashReportFolders();

}  // namespace faultscout
