/*
 * Creates the repaired output under a fresh random name in the chosen folder and appends to it
 * with write or copyFrom. overwriteAt patches earlier bytes. finish ends the file and keeps it,
 * while abandon closes and deletes it. Every write failure runs through fail, which reports only
 * the first one to the host and hands errno back to the caller. CopyRange drives copyFrom in 1 MiB
 * steps and checks keepGoing between them.
 */
#include "RepairOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "ErrorText.h"
#include "InputFile.h"
#include "KQPath.h"

namespace containers {

bool RepairOutputFile::fail() {
  // errno is taken first and put back at the end, so building the message cannot change what the
  // caller sees. A failure with no errno set reads as EIO.
  const int error = errno != 0 ? errno : EIO;
  if (host_ && !failureReported_) {
    failureReported_ = true;
    const std::wstring text =
        L"cannot write the repaired video into " + folder_ + L": " + KQPath::s2ws(util::ErrnoText(error));
    host_->OnNotify(kNotifyError, 0, 0, const_cast<wchar_t*>(text.c_str()));
  }
  errno = error;
  return false;
}

bool RepairOutputFile::create(const std::wstring& folder, const std::wstring& extension) {
  abandon();
  folder_ = folder;
  // O_EXCL: a name that exists, however unlikely, is never reused.
  for (int attempt = 0; attempt < 4 && fd_ < 0; ++attempt) {
    const std::wstring candidate = folder + L"/" + KQPath::s2ws(KQPath::generate_uuid()) + L"." + extension;
    const int fd = ::open(KQPath::ws2s(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // A name collision tries another UUID, with at most four names tried in all. Any other error
      // stops at once and is reported.
      if (errno == EEXIST) continue;
      return fail();
    }
    fchmod(fd, 0644);  // whatever the umask
    fd_ = fd;
    path_ = candidate;
    written_ = 0;
  }
  if (fd_ < 0) return fail();
  return true;
}

bool RepairOutputFile::write(const void* data, size_t length) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t done = ::write(fd_, bytes, length);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = ENOSPC;  // a regular file takes no bytes only when full
    if (done <= 0) return fail();
    bytes += done;
    length -= static_cast<size_t>(done);
    written_ += done;
  }
  return true;
}

bool RepairOutputFile::copyFrom(const util::InputFile& input, int64_t offset, size_t length) {
  // Checks that the requested range lies inside the input. The check is written as a subtraction
  // so that offset + length cannot overflow.
  if (fd_ < 0 || offset < 0 || offset > input.size() || length > static_cast<uint64_t>(input.size() - offset))
    return false;
  while (length > 0) {
    // copy_file_range advances the local `from`, not `offset`, so offset is moved by hand by the
    // count it returned.
    loff_t from = offset;
    const ssize_t done = copy_file_range(input.fd(), &from, fd_, nullptr, length, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;  // not supported here, or the input shrank: copy by hand
    offset += done;
    length -= static_cast<size_t>(done);
    written_ += done;
  }
  // The buffer holds only what the kernel left over, capped at 1 MiB. When the kernel copied
  // everything, the buffer is empty and the loop below is skipped.
  std::vector<char> buffer(std::min<size_t>(length, 1048576));
  while (length > 0) {
    const size_t want = std::min(length, buffer.size());
    if (!input.readExactly(offset, buffer.data(), want) || !write(buffer.data(), want)) return false;
    offset += static_cast<int64_t>(want);
    length -= want;
  }
  return true;
}

bool RepairOutputFile::overwriteAt(int64_t offset, const void* data, size_t length) {
  // Only bytes already written may be patched. The range is checked by subtraction so a large
  // length cannot wrap around.
  if (fd_ < 0 || offset < 0 || offset > written_ || length > static_cast<uint64_t>(written_ - offset)) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t done = ::pwrite(fd_, bytes, length, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = ENOSPC;
    if (done <= 0) return fail();
    bytes += done;
    offset += done;
    length -= static_cast<size_t>(done);
  }
  return true;
}

bool RepairOutputFile::finish() {
  if (fd_ < 0) return false;
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) {
    fail();
    // A close error can mean earlier data never reached the disk, so the file is reported and
    // deleted instead of being kept.
    std::remove(KQPath::ws2s(path_).c_str());
    return false;
  }
  return true;
}

void RepairOutputFile::abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  std::remove(KQPath::ws2s(path_).c_str());
}

CopyResult CopyRange(const util::InputFile& input, int64_t from, int64_t to, RepairOutputFile& output,
                     const std::function<bool()>& keepGoing) {
  constexpr int64_t kStep = 1048576;
  while (from < to) {
    const int64_t step = std::min(kStep, to - from);
    if (!output.copyFrom(input, from, static_cast<size_t>(step))) return CopyResult::kFailed;
    from += step;
    // keepGoing is also asked after the last step, so a stop there returns kStopped even though
    // the whole range was copied.
    if (!keepGoing()) return CopyResult::kStopped;
  }
  return CopyResult::kCopied;
}

}  // namespace containers
