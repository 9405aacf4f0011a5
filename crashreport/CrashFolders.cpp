#include "CrashFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace faultscout {

namespace {

std::string homeFolder() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

}  // namespace

std::string executableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string folder(path, static_cast<size_t>(length));
  const size_t slash = folder.rfind('/');
  return slash == 0 ? "/" : folder.substr(0, slash);
}

std::string userCrashFolder() {
  // The same rule as the application's own folders: a relative value is
  // not a valid XDG base folder and is ignored.
  const char* state = getenv("XDG_STATE_HOME");
  const std::string base = (state && state[0] == '/') ? state : homeFolder() + "/.local/state";
  return base + "/" FIXARO_DISPLAY_NAME "/crash/";
}

std::vector<std::string> crashReportFolders() {
  return {"/var/crash/", userCrashFolder()};
}

}  // namespace faultscout
