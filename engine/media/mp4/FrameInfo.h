// One frame found in a damaged file: where it lies and its first bytes.
#pragma once

#include <array>
#include <cstdint>

struct FrameInfo {
  uint64_t offset = 0;  // absolute file offset of the first byte
  uint32_t size = 0;
  // Video: the four bytes at offset 4 to 7 (the first unit's header and
  // three more); AAC: the first four bytes; PCM: zeros.
  std::array<uint8_t, 4> head{};
};
