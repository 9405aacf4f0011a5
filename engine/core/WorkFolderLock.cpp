/*
 * Marks a work folder as held by a live process, using an exclusive flock on a lock file inside
 * it. The lock lasts as long as the file descriptor is open. RemoveStaleWorkFolders uses the same
 * lock to tell abandoned folders, whose lock nobody holds, from live ones, and deletes the
 * abandoned ones.
 */
#include "WorkFolderLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "KQPath.h"
#include "PendingFiles.h"

namespace kq {

const char* const kWorkFolderLockName = ".reelfix.lock";

bool WorkFolderLock::acquire(const std::string& folder) {
  // Any lock held before is dropped first, so a failed acquire leaves the object holding nothing.
  release();
  const std::string lockPath = folder + "/" + kWorkFolderLockName;
  // O_NOFOLLOW rejects a lock path that is a symbolic link.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    // Non-blocking: a folder held by another process fails at once instead of waiting.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
  } else {
    // Locked before it gets its name, so that a sweeper never sees the lock
    // file of a live folder unlocked.
    const std::string fresh = folder + "/.reelfix.lock-" + KQPath::generate_uuid();
    fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // RENAME_NOREPLACE fails if another process named its lock file first. Ours is then removed,
    // and acquire fails.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, lockPath.c_str(), RENAME_NOREPLACE) != 0) {
      ::unlink(fresh.c_str());
      ::close(fd);
      return false;
    }
  }
  fd_ = fd;
  folder_ = folder;
  return true;
}

void WorkFolderLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folder_.clear();
}

// Returns how many folders were removed, or 0 when the parent cannot be opened.
int RemoveStaleWorkFolders(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string folder = parent + "/" + entry->d_name;
    struct stat info {};
    // lstat skips entries that are not directories, including symbolic links to directories.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    const int fd = ::open((folder + "/" + kWorkFolderLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A folder without a lock file is never touched.
    if (fd < 0) continue;
    // Held while the folder goes, so a second sweeper leaves it alone.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      util::RemovePendingFilesNoted(folder);
      // Closing the descriptor just after the removal releases the lock.
      KQPath::deleteAll(KQPath::s2ws(folder));
      ++removed;
    }
    ::close(fd);
  }
  closedir(dir);
  return removed;
}

}  // namespace kq
