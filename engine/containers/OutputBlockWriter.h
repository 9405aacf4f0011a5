// The file a container repairer writes: created fresh (never replacing an
// existing file) with mode 0644, written in whole blocks, and removed again
// when the repair does not finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kq {

class InputFile;

class OutputBlockWriter {
 public:
  OutputBlockWriter() = default;
  ~OutputBlockWriter();
  OutputBlockWriter(const OutputBlockWriter&) = delete;
  OutputBlockWriter& operator=(const OutputBlockWriter&) = delete;

  // Fails when the file exists already or cannot be created.
  bool create(const std::string& utf8Path);
  bool append(const void* data, size_t length);
  // Rewrites bytes already written (a size field patched at the end).
  bool overwriteAt(int64_t offset, const void* data, size_t length);
  int64_t written() const { return written_; }
  // Closes the file; false when the last writes did not reach the disk.
  bool close();
  // Closes and deletes the file.
  void discard();

 private:
  int fd_ = -1;
  int64_t written_ = 0;
  std::string path_;
};

// Outcome of copying a byte range from an input into the output.
enum class CopyResult { kCopied, kStopped, kFailed };

// Copies [from, to) of `input` in blocks of `buffer`'s size. After each block
// `keepGoing` is asked (it waits while paused); false ends the copy.
CopyResult CopyRange(const InputFile& input, int64_t from, int64_t to, OutputBlockWriter& output, std::string& buffer,
                     const std::function<bool()>& keepGoing);

}  // namespace kq
