// A read-only input file: the damaged video and the sample are only ever
// opened through this, so nothing in the engine can write to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool open(const std::string& utf8Path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int64_t size() const { return size_; }

  // Reads up to `length` bytes at `offset`; never past the end of the file.
  // Returns the count read (0 at or beyond the end, -1 on a read error).
  int64_t readAt(int64_t offset, void* buffer, size_t length) const;
  // True only when all `length` bytes at `offset` exist and were read.
  bool readExactly(int64_t offset, void* buffer, size_t length) const;

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

}  // namespace util
