#include "mp4/StreamBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

StreamBuffer::StreamBuffer(size_t windowSize, uint64_t startOffset, Reader reader, uint64_t length)
    : windowSize_(windowSize),
      length_(length),
      window_(windowSize),
      reader_(std::move(reader)),
      consumed_(windowSize),
      offsetInStream_(startOffset) {}

void StreamBuffer::fillBuffer() {
  if (consumed_ == 0) return;

  // Keep the unread tail: it moves to the front of the window.
  if (bytesIntoBuffer_ > 0) std::memmove(window_.data(), window_.data() + consumed_, bytesIntoBuffer_);

  if (!atEnd_ && reader_) {
    uint8_t* dst = window_.data() + bytesIntoBuffer_;
    // The reader counts in unsigned and answers in int: ask in pieces it can answer.
    size_t wanted = consumed_;
    while (wanted > 0) {
      const unsigned ask = static_cast<unsigned>(std::min<size_t>(wanted, INT_MAX));
      int got = reader_(offsetInStream_ + bytesIntoBuffer_, dst, ask);
      got = std::clamp(got, 0, static_cast<int>(ask));
      bytesIntoBuffer_ += got;
      dst += got;
      wanted -= static_cast<size_t>(got);
      if (static_cast<unsigned>(got) < ask) {
        atEnd_ = true;
        break;
      }
    }
  }
  consumed_ = 0;
}

bool StreamBuffer::fillBufferWithLength(uint64_t n) {
  if (bytesIntoBuffer_ >= 0 && static_cast<uint64_t>(bytesIntoBuffer_) >= n) return true;
  fillBuffer();
  return static_cast<uint64_t>(bytesIntoBuffer_) >= n;
}

void StreamBuffer::advanceBuffer(uint64_t n) {
  offsetInStream_ += n;
  if (n >= static_cast<uint64_t>(bytesIntoBuffer_)) {
    // Past everything buffered: the next fill reads from the new position.
    consumed_ = windowSize_;
    bytesIntoBuffer_ = 0;
    return;
  }
  consumed_ = std::min<uint64_t>(consumed_ + n, windowSize_);
  bytesIntoBuffer_ -= static_cast<int64_t>(n);
}

void StreamBuffer::forwardBuffer(uint64_t n) {
  offsetInStream_ -= std::min(n, offsetInStream_);
  consumed_ = windowSize_;
  bytesIntoBuffer_ = 0;
  // The emptied bytes must be read again, even after the end was seen once.
  atEnd_ = false;
}

void StreamBuffer::reset(uint64_t offset) {
  offsetInStream_ = offset;
  consumed_ = windowSize_;
  bytesIntoBuffer_ = 0;
  atEnd_ = false;
}
