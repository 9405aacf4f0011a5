/*
 * Writes a repaired container into a newly created file. create opens it exclusively, append adds
 * bytes at the end and counts them in written_, overwriteAt patches bytes inside that written
 * range, and close or discard end it. CopyRange streams a byte range of an InputFile through the
 * caller's buffer into append and checks keepGoing between blocks.
 */
#include "containers/OutputBlockWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/InputFile.h"

namespace kq {

OutputBlockWriter::~OutputBlockWriter() {
  close();
}

bool OutputBlockWriter::create(const std::string& utf8Path) {
  close();
  // O_EXCL makes create fail instead of truncating a file that is already there.
  fd_ = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  // The umask must not take the read bits away from a result the user keeps.
  fchmod(fd_, 0644);
  path_ = utf8Path;
  written_ = 0;
  return true;
}

bool OutputBlockWriter::append(const void* data, size_t length) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t done = ::write(fd_, bytes, length);
    // A write interrupted by a signal before any byte is written is retried. A result of 0 or any
    // other error gives up, and written_ then counts only the bytes that did land.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    length -= static_cast<size_t>(done);
    written_ += done;
  }
  return true;
}

bool OutputBlockWriter::overwriteAt(int64_t offset, const void* data, size_t length) {
  // Only the range already appended may be rewritten, so the file never grows here. With 100 bytes
  // written, offset 96 and length 4 pass, but length 5 fails.
  if (offset < 0 || offset + static_cast<int64_t>(length) > written_) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t done = ::pwrite(fd_, bytes, length, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    offset += done;
    length -= static_cast<size_t>(done);
  }
  return true;
}

bool OutputBlockWriter::close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

void OutputBlockWriter::discard() {
  close();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

CopyResult CopyRange(const InputFile& input, int64_t from, int64_t to, OutputBlockWriter& output, std::string& buffer,
                     const std::function<bool()>& keepGoing) {
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), to - from));
    const int64_t got = input.readAt(from, buffer.data(), want);
    // A read of 0 bytes before `to` counts as a failure, so a source shorter than the range ends
    // the copy with kFailed.
    if (got <= 0) return CopyResult::kFailed;
    if (!output.append(buffer.data(), static_cast<size_t>(got))) return CopyResult::kFailed;
    from += got;
    if (!keepGoing()) return CopyResult::kStopped;
  }
  return CopyResult::kCopied;
}

}  // namespace kq
