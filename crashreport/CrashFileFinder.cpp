/*
 * Scans every crash folder's entries and keeps regular files whose name contains the search name
 * and ends in a case-insensitive ".crash". Of those modified less than the window away from now,
 * the latest modification time wins. A later folder replaces the choice only with a strictly newer
 * time, so ties keep the earlier folder's file.
 */
#include "CrashFileFinder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace faultscout {

namespace {

bool hasCrashExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A name whose only dot is the first character, such as ".crash", counts as having no extension.
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "crash";
}

std::chrono::system_clock::time_point modificationTime(const struct stat& info) {
  // The nanosecond part is kept, so two reports written within the same second still order
  // correctly.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

std::string CrashFileFinder::find(const std::string& searchName, std::chrono::system_clock::time_point now) const {
  if (searchName.empty()) return {};
  std::string newest;
  std::chrono::system_clock::time_point newestTime;
  for (std::string folder : folders_) {
    // Appends a slash so that folder + name forms a path.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) continue;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      // The name, not the whole path: the user's crash folder is itself
      // named after the application and would match every report in it.
      if (!hasCrashExtension(name) || name.find(searchName) == std::string::npos) continue;
      const std::string path = folder + name;
      struct stat info;
      if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      const auto modified = modificationTime(info);
      // Absolute difference: with a 20 s window, a file stamped 5 s ahead of now is accepted and
      // one exactly 20 s old is not.
      const auto age = now > modified ? now - modified : modified - now;
      if (age >= window_) continue;
      // The empty test stands in for an unset newestTime, which starts at the clock's epoch.
      if (newest.empty() || modified > newestTime) {
        newest = path;
        newestTime = modified;
      }
    }
  }
  return newest;
}

}  // namespace faultscout
