// Bit reader over a byte buffer in memory (used for AudioSpecificConfig).
#pragma once

#include <cstdint>
#include <string>

#include "BitReaderCore.h"

namespace media {

// Private inheritance keeps GetBytes out of the public interface. The core reaches it through the
// provider pointer this class hands it.
class BitReader : private BitReaderCore::ByteStreamProvider {
 public:
  BitReader(const uint8_t* data, int size);
  ~BitReader() override = default;
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  bool ReadFlag(bool* flag) { return bit_reader_core_.ReadFlag(flag); }
  template <typename T>
  bool ReadBits(int num_bits, T* out) {
    return bit_reader_core_.ReadBits(num_bits, out);
  }
  bool SkipBits(int64_t num_bits) { return bit_reader_core_.SkipBits(num_bits); }
  bool PeekBitsMsbAligned(int num_bits, uint64_t* out, int* nbits_out) {
    return bit_reader_core_.PeekBitsMsbAligned(num_bits, out, nbits_out);
  }

  // Reads num_bits / 8 bytes (num_bits a multiple of 8) into *str.
  bool ReadString(int num_bits, std::string* str);

  int64_t bits_read() const { return bit_reader_core_.bits_read(); }
  // Counts from the original size, so bits that the core has buffered but not yet read count as
  // available. For example, a 2-byte buffer reports 13 after 3 bits are read.
  int64_t bits_available() const { return static_cast<int64_t>(initial_size_) * 8 - bits_read(); }

 private:
  int GetBytes(int max_n, const uint8_t** out) override;

  // Members are initialised in declaration order: initial_size_ is set before bytes_left_ copies
  // it, and the core is built last.
  const int initial_size_;
  const uint8_t* data_;
  int bytes_left_;
  // Holds a pointer back to this object as its provider. Copying is deleted, so no copy can carry
  // a pointer to the original.
  BitReaderCore bit_reader_core_;
};

}  // namespace media
