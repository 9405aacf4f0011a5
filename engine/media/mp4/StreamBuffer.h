// A sliding window over a stream too large to hold in memory. The owner looks
// at the bytes at the current position, asks for a minimum number of bytes
// ahead and advances by what it recognised; a skip past the buffered bytes
// costs no reading of the skipped bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class StreamBuffer {
 public:
  // Fetches count bytes at a stream offset into dst; returns how many it
  // delivered (0 to count).
  using Reader = std::function<int(uint64_t offset, uint8_t* dst, unsigned count)>;

  StreamBuffer(size_t windowSize, uint64_t startOffset, Reader reader, uint64_t length);
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  const uint8_t* get() const { return window_.data() + consumed_; }
  int64_t bytesIntoBuffer() const { return bytesIntoBuffer_; }
  uint64_t offsetInStream() const { return offsetInStream_; }

  void fillBuffer();
  // True when at least n bytes are available from the current position,
  // refilling once if needed.
  bool fillBufferWithLength(uint64_t n);
  void advanceBuffer(uint64_t n);
  // Moves the stream position back by n bytes and empties the window.
  void forwardBuffer(uint64_t n);
  void reset(uint64_t offset);

  void setLength(uint64_t n) { length_ = n; }
  uint64_t length() const { return length_; }
  bool atEof() const { return atEnd_; }

 private:
  size_t windowSize_;
  uint64_t length_;
  std::vector<uint8_t> window_;
  Reader reader_;
  int64_t bytesIntoBuffer_ = 0;
  size_t consumed_;
  uint64_t offsetInStream_;
  bool atEnd_ = false;
};
