// The file a container repairer writes: always a new entry (never replaces an
// existing file, an input included), mode 0644, and removed again unless the
// writer finishes it, so a stopped or failed write leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "reelfix/Reelfix.h"

namespace util {
class InputFile;
}

namespace containers {

class RepairOutputFile {
 public:
  RepairOutputFile() = default;
  ~RepairOutputFile() { abandon(); }
  RepairOutputFile(const RepairOutputFile&) = delete;
  RepairOutputFile& operator=(const RepairOutputFile&) = delete;

  // The first failure to create or write the file goes to `host` as the
  // operation's cause (a full disk is the disk's fault, not the sample's).
  void reportFailuresTo(IVideoRepairDelegate* host) { host_ = host; }
  // Creates folder + "/" + a fresh UUID + "." + extension. False when no file
  // could be created.
  bool create(const std::wstring& folder, const std::wstring& extension);
  bool write(const void* data, size_t length);
  // Appends `length` bytes of `input` from `offset`, inside the kernel where
  // the file systems allow it. False on a read or write error or a short input.
  bool copyFrom(const util::InputFile& input, int64_t offset, size_t length);
  // Rewrites bytes already written (a size field patched at the end).
  bool overwriteAt(int64_t offset, const void* data, size_t length);
  // Closes the file and keeps it; false when the close reported an error.
  bool finish();
  // Closes and removes an unfinished file.
  void abandon();

  const std::wstring& path() const { return path_; }
  int64_t written() const { return written_; }

 private:
  bool fail();

  IVideoRepairDelegate* host_ = nullptr;
  bool failureReported_ = false;
  std::wstring folder_;
  int fd_ = -1;
  std::wstring path_;
  int64_t written_ = 0;
};

// Outcome of copying a byte range from an input into the output.
enum class CopyResult { kCopied, kStopped, kFailed };

// Copies [from, to) of `input` in 1 MiB steps. After each step `keepGoing` is
// asked (it waits while paused); false ends the copy.
CopyResult CopyRange(const util::InputFile& input, int64_t from, int64_t to, RepairOutputFile& output,
                     const std::function<bool()>& keepGoing);

}  // namespace containers
