// Copies out of the work folder: the digest of a damaged file's first bytes
// and the pausable, stoppable copy behind a save.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "ErrorText.h"
#include "InputFile.h"
#include "KQLog.h"
#include "KQPath.h"
#include "VideoRepairManager.h"

namespace {

constexpr size_t kBlockSize = 1048576;
constexpr long long kReportEvery = 104857600;  // bytes between two save notifications

bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(fd, data, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    length -= static_cast<size_t>(done);
  }
  return true;
}

// Copies up to `length` bytes at `offset` in the kernel where the file systems
// allow it (no trip through our memory), else through `buffer`. Returns the
// count copied, 0 at the end of the source, -1 on a read error, -2 on a write error.
int64_t copyBlock(const util::InputFile& input, int64_t offset, int fd, size_t length, std::vector<char>& buffer,
                  bool& inKernel) {
  if (inKernel) {
    loff_t from = offset;
    const ssize_t done = copy_file_range(input.fd(), &from, fd, nullptr, length, 0);
    // A result of 0 means the source has ended, and it is passed on as the end, not as a failure.
    if (done >= 0) return done;
    // These errors mean the kernel path is unavailable for this pair of files. inKernel then stays
    // off for the rest of the copy, and this block is read and written through buffer. Any other
    // error counts as a write failure.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return -2;
    inKernel = false;
  }
  const int64_t got = input.readAt(offset, buffer.data(), length);
  if (got <= 0) return got < 0 ? -1 : 0;
  return writeAll(fd, buffer.data(), static_cast<size_t>(got)) ? got : -2;
}

constexpr size_t kDigestsKept = 200;

// Keeps the digest folder to the newest kDigestsKept digests.
void pruneDigests(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::pair<std::pair<long long, std::string>, std::string>> digests;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Only names ending in .dig with at least one character before the suffix are counted.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".dig") != 0) continue;
    const std::string path = folder + "/" + name;
    struct stat info {};
    // lstat with S_ISREG skips symlinks and folders, so only plain digest files are ever deleted.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const long long stamp = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    digests.push_back({{stamp, name}, path});
  }
  closedir(dir);
  if (digests.size() <= kDigestsKept) return;
  // Sorting on the pair (modification time in ns, name) puts the oldest first. With 203 digests,
  // the loop below deletes entries 0 to 2.
  std::sort(digests.begin(), digests.end());
  for (size_t i = 0; i + kDigestsKept < digests.size(); ++i) ::unlink(digests[i].second.c_str());
}

std::string localTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // Produces 14 digits, year down to second in local time. They are appended to the stem, so the
  // digests of one video differ by when they were made.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

int VideoRepairManager::vrTruncateFile(const std::wstring& source, long long start, int count) {
  const std::wstring folder = logDir + L"/digests";
  // The first bytes of a user's video are theirs alone: the folder and its
  // files are private, also when an older version made them readable.
  const std::string folderPath = KQPath::ws2s(folder);
  if (mkdir(folderPath.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  struct stat folderInfo {};
  // lstat refuses a symlink standing in place of the folder, so digests are never written
  // elsewhere through it.
  if (lstat(folderPath.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return -1;
  if ((folderInfo.st_mode & 077) != 0) chmod(folderPath.c_str(), 0700);
  std::wstring stem = KQPath(source).filename();
  // Only the last extension is removed: movie.part.mts gives the stem movie.part.
  if (const auto dot = stem.rfind(L'.'); dot != std::wstring::npos) stem.erase(dot);
  const std::wstring digest = folder + L"/" + stem + KQPath::s2ws(localTimeStamp()) + L".dig";

  util::InputFile input;
  if (!input.open(KQPath::ws2s(source))) return -1;
  // With O_TRUNC, two digests of the same stem made within one second share a name, and the later
  // one replaces the earlier. O_NOFOLLOW refuses a symlink at that name.
  const int fd = ::open(KQPath::ws2s(digest).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  fchmod(fd, 0600);
  // The buffer is at least 1 byte even when count is 0 or less. For such counts the loop below
  // does not run.
  std::vector<char> buffer(std::min<size_t>(kBlockSize, count > 0 ? static_cast<size_t>(count) : 1));
  long long copied = 0;
  while (copied < count) {
    const size_t want = std::min<size_t>(buffer.size(), static_cast<size_t>(count - copied));
    const int64_t got = input.readAt(start + copied, buffer.data(), want);
    // A short source or a write error ends the digest early, and the function still returns 0.
    if (got <= 0 || !writeAll(fd, buffer.data(), static_cast<size_t>(got))) break;
    copied += got;
  }
  ::close(fd);
  pruneDigests(KQPath::ws2s(folder));
  return 0;
}

int VideoRepairManager::vrCopyFile(const std::wstring& destination, const std::wstring& source) {
  util::InputFile input;
  if (!input.open(KQPath::ws2s(source))) {
    copyError = errno;
    KQ_LOG(log, kError, "Can not open the file to copy:", source);
    return -1;
  }
  const std::string target = KQPath::ws2s(destination);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    copyError = errno;
    KQ_LOG(log, kError, "Can not create the copy:", destination);
    return -1;
  }
  copyError = 0;
  const long long size = input.size();
  // Progress is reported as 1 before the first block and as 100 after the loop, whatever the
  // outcome.
  notify(kNotifySaveProgress, 1);

  std::vector<char> buffer(kBlockSize);
  bool inKernel = true;
  long long offset = 0;
  long long reported = 0;
  bool complete = true;
  while (offset < size) {
    while (paused && !stopped) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (stopped) {
      KQ_LOG(log, kWarning, "Copy stopped:", destination);
      complete = false;
      break;
    }
    const size_t want = static_cast<size_t>(std::min<long long>(kBlockSize, size - offset));
    const int64_t got = copyBlock(input, offset, fd, want, buffer, inKernel);
    if (got == -2) {
      copyError = errno;
      KQ_LOG(log, kError, "Write failed while copying: " + util::ErrnoText(copyError), destination);
      complete = false;
      break;
    }
    if (got <= 0) {
      // A result of 0 means the source ended before the size read at the start, so EIO is recorded
      // as the cause.
      copyError = got < 0 ? errno : EIO;
      KQ_LOG(log, kError, "Read failed while copying:", source);
      complete = false;
      break;
    }
    offset += got;
    // Progress goes out after every 100 MiB. For example, a 250 MiB copy in 1 MiB blocks reports
    // 40 and 80, then 100 after the loop.
    if (offset - reported >= kReportEvery) {
      notify(kNotifySaveProgress, static_cast<unsigned>(offset * 100 / size));
      reported = offset;
    }
  }
  // A failing close also fails the copy. If an error was already recorded, that first error is
  // kept.
  if (::close(fd) != 0) {
    if (complete) copyError = errno;
    complete = false;
  }
  notify(kNotifySaveProgress, 100);
  if (!complete) {
    // A partial copy must not pass for a saved video.
    ::unlink(target.c_str());
    return -1;
  }
  return 0;
}

int VideoRepairManager::vrMoveFile(const std::wstring& destination, const std::wstring& source) {
  if (vrCopyFile(destination, source) != 0) return -1;
  // The source is deleted only after a copy that completed and closed without error.
  KQPath::deletefile(source);
  return 0;
}
