/*
 * Lets BitReaderCore read from a plain byte buffer. The core pulls bytes through GetBytes, which
 * hands out the buffer piece by piece and moves its cursor forward.
 */
#include "BitReader.h"

#include <algorithm>

namespace media {

// A null buffer or a negative size gives an empty reader instead of a negative byte count.
BitReader::BitReader(const uint8_t* data, int size)
    : initial_size_(data ? std::max(size, 0) : 0), data_(data), bytes_left_(initial_size_), bit_reader_core_(this) {}

bool BitReader::ReadString(int num_bits, std::string* str) {
  if (num_bits < 0 || num_bits % 8 != 0) return false;
  const int bytes = num_bits / 8;
  std::string result;
  result.reserve(bytes);
  for (int i = 0; i < bytes; ++i) {
    char c = 0;
    // On a short read, *str is left untouched, but the bytes already read stay consumed.
    if (!ReadBits(8, &c)) return false;
    result.push_back(c);
  }
  *str = std::move(result);
  return true;
}

int BitReader::GetBytes(int max_n, const uint8_t** out) {
  // The clamp means a request past the end returns only what remains, and 0 at the end. *out
  // points into the caller's buffer.
  const int n = std::clamp(max_n, 0, bytes_left_);
  *out = data_;
  data_ += n;
  bytes_left_ -= n;
  return n;
}

}  // namespace media
