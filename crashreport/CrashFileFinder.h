// Finds the crash report of a program that just died: the newest file
// ending in ".crash" whose name holds the program's name and that was
// modified within a short time window, in any of the crash folders.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace faultscout {

class CrashFileFinder {
 public:
  CrashFileFinder(std::vector<std::string> folders, std::chrono::seconds window)
      : folders_(std::move(folders)), window_(window) {}

  // The path of the newest matching report; empty when there is none or
  // `searchName` is empty. Folders that do not exist are skipped.
  std::string find(const std::string& searchName,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

 private:
  std::vector<std::string> folders_;
  std::chrono::seconds window_;
};

}  // namespace faultscout
