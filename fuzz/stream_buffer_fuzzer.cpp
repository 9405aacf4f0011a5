// The stream buffer driven by a sequence of operations over a stream made of
// the input itself; every byte it exposes must be the stream's byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mp4/BufferReader.h"
#include "mp4/StreamBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t window = 1 + data[0] % 64;
  StreamBuffer buffer(
      window, 0,
      [&](uint64_t offset, uint8_t* dst, unsigned count) {
        if (offset >= size) return 0;
        const size_t n = std::min<size_t>(count, size - offset);
        std::memcpy(dst, data + offset, n);
        return static_cast<int>(n);
      },
      size);

  BufferReader ops(data + 1, size - 1);
  uint8_t op = 0;
  while (ops.Read1(&op)) {
    const uint64_t amount = op >> 2;
    switch (op & 3) {
      case 0:
        buffer.fillBufferWithLength(amount);
        break;
      case 1:
        buffer.advanceBuffer(amount);
        break;
      case 2:
        buffer.forwardBuffer(amount);
        break;
      default:
        buffer.fillBuffer();
        break;
    }
    const int64_t available = buffer.bytesIntoBuffer();
    if (available < 0 || static_cast<uint64_t>(available) > window) abort();
    for (int64_t i = 0; i < available; ++i) {
      if (buffer.offsetInStream() + i >= size || buffer.get()[i] != data[buffer.offsetInStream() + i]) abort();
    }
  }
  return 0;
}
