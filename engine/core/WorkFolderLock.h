// Marks a work folder as in use for as long as this process lives: an flock
// on a file inside it, which the kernel drops when the process ends however
// it ends. A folder whose lock anyone can take belongs to a process that is
// gone, and a later run may remove it with the temporaries it noted.
#pragma once

#include <string>

namespace kq {

class WorkFolderLock {
 public:
  WorkFolderLock() = default;
  ~WorkFolderLock() { release(); }
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  // False when the folder is missing or another live process holds it.
  bool acquire(const std::string& folder);
  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& folder() const { return folder_; }

 private:
  int fd_ = -1;
  std::string folder_;
};

// The lock file's name inside a work folder.
extern const char* const kWorkFolderLockName;

// Removes every folder directly below `parent` that carries a work-folder
// lock nobody holds, with the temporaries its notes name. Folders without a
// lock file are never touched. Returns how many were removed.
int RemoveStaleWorkFolders(const std::string& parent);

}  // namespace kq
