/*
 * Opens only regular files, read-only, and records their size once at open. readAt clamps each
 * request to that size and loops over pread, and readExactly accepts only a complete read.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace util {

bool InputFile::open(const std::string& utf8Path) {
  close();
  const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Directories, pipes and devices are refused, since their fstat size cannot bound the reads.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = info.st_size;
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

int64_t InputFile::readAt(int64_t offset, void* buffer, size_t length) const {
  if (fd_ < 0 || offset < 0) return -1;
  if (offset >= size_) return 0;
  // Example: with size 1000, offset 900 and length 500, only 100 bytes are requested.
  if (static_cast<uint64_t>(size_ - offset) < length) length = static_cast<size_t>(size_ - offset);
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < length) {
    const ssize_t got = pread(fd_, out + done, length - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // A file that shrank after open ends the loop, and the short count is returned.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool InputFile::readExactly(int64_t offset, void* buffer, size_t length) const {
  return readAt(offset, buffer, length) == static_cast<int64_t>(length);
}

}  // namespace util
