// General MSB-first bit reader that pulls bytes from a provider into two
// 64-bit registers, so most reads are a shift and a mask.
#pragma once

#include <cstdint>
#include <type_traits>

namespace media {

class BitReaderCore {
 public:
  class ByteStreamProvider {
   public:
    ByteStreamProvider() = default;
    virtual ~ByteStreamProvider() = default;
    // Hands out up to max_n further bytes at *out and returns how many (0 at
    // the end); the provider moves past them.
    virtual int GetBytes(int max_n, const uint8_t** out) = 0;
  };

  explicit BitReaderCore(ByteStreamProvider* byte_stream_provider);
  BitReaderCore(const BitReaderCore&) = delete;
  BitReaderCore& operator=(const BitReaderCore&) = delete;

  bool ReadFlag(bool* flag);

  // Reads num_bits (0 to 64, at most the width of T) into *out.
  template <typename T>
  bool ReadBits(int num_bits, T* out) {
    static_assert(std::is_integral_v<T>, "integral output only");
    constexpr int kMaxBits = std::is_same_v<T, bool> ? 1 : static_cast<int>(sizeof(T) * 8);
    if (num_bits < 0 || num_bits > kMaxBits) return false;
    uint64_t value = 0;
    const bool ok = ReadBitsInternal(num_bits, &value);
    *out = static_cast<T>(value);
    return ok;
  }

  bool SkipBits(int64_t num_bits);

  // Makes at least num_bits (at most 64) available if the source allows and
  // returns the left-aligned current register and its count of valid bits,
  // without consuming anything.
  bool PeekBitsMsbAligned(int num_bits, uint64_t* out, int* nbits_out);

  int64_t bits_read() const { return bits_read_; }

 private:
  bool ReadBitsInternal(int num_bits, uint64_t* out);
  // Makes num_bits available in the current register if possible.
  bool Refill(int min_nbits);
  void RefillCurrentRegister();

  ByteStreamProvider* const byte_stream_provider_;
  int64_t bits_read_ = 0;
  uint64_t reg_ = 0;
  int nbits_ = 0;
  uint64_t reg_next_ = 0;
  int nbits_next_ = 0;
};

}  // namespace media
