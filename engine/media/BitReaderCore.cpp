/*
 * Reads bits MSB-first through two 64-bit registers. reg_ holds the next bits, left-aligned, and
 * reg_next_ holds bytes fetched ahead, also left-aligned, which come after them. A read shifts
 * bits out of the top of reg_. Refill first tops up reg_ from reg_next_ and, if that is not
 * enough, asks the provider for whole bytes into reg_next_. bits_read_ counts every bit consumed,
 * skipped bits included.
 */
#include "BitReaderCore.h"

#include <algorithm>

namespace media {

namespace {
constexpr int kRegWidthInBits = 64;
}

BitReaderCore::BitReaderCore(ByteStreamProvider* byte_stream_provider) : byte_stream_provider_(byte_stream_provider) {}

bool BitReaderCore::ReadFlag(bool* flag) {
  uint64_t value = 0;
  const bool ok = ReadBitsInternal(1, &value);
  *flag = value != 0;
  return ok;
}

bool BitReaderCore::PeekBitsMsbAligned(int num_bits, uint64_t* out, int* nbits_out) {
  if (num_bits < 0 || num_bits > kRegWidthInBits) return false;
  // When fewer bits remain than asked, the call still reports the register and its count but
  // returns false.
  const bool ok = nbits_ >= num_bits || Refill(num_bits);
  *out = reg_;
  *nbits_out = nbits_;
  return ok;
}

bool BitReaderCore::SkipBits(int64_t num_bits) {
  if (num_bits < 0) return false;
  uint64_t unused = 0;

  // If the registers already hold enough bits, the skip is done as ordinary reads of at most 64
  // bits each.
  if (static_cast<int64_t>(nbits_) + nbits_next_ >= num_bits) {
    while (num_bits > 0) {
      const int step = static_cast<int>(std::min<int64_t>(num_bits, kRegWidthInBits));
      if (!ReadBitsInternal(step, &unused)) return false;
      num_bits -= step;
    }
    return true;
  }

  // Drop both registers, then let the provider skip whole bytes at once.
  num_bits -= nbits_ + nbits_next_;
  bits_read_ += nbits_ + nbits_next_;
  reg_ = reg_next_ = 0;
  nbits_ = nbits_next_ = 0;

  int64_t whole_bytes = num_bits / 8;
  while (whole_bytes > 0) {
    // Each request is capped so that it fits an int.
    const int ask = static_cast<int>(std::min<int64_t>(whole_bytes, 1 << 30));
    const uint8_t* ignored = nullptr;
    const int got = byte_stream_provider_->GetBytes(ask, &ignored);
    if (got <= 0) return false;
    whole_bytes -= got;
    bits_read_ += static_cast<int64_t>(got) * 8;
    // A short answer means the source has ended: fail, after the bytes actually skipped have been
    // counted.
    if (got < ask) return false;
  }
  // The last 0 to 7 bits come out of the next byte through an ordinary read.
  num_bits %= 8;
  return ReadBitsInternal(static_cast<int>(num_bits), &unused);
}

bool BitReaderCore::ReadBitsInternal(int num_bits, uint64_t* out) {
  if (num_bits == 0) {
    *out = 0;
    return true;
  }
  if (num_bits > nbits_ && !Refill(num_bits)) {
    // Not enough data: the reader is left empty.
    nbits_ = 0;
    reg_ = 0;
    *out = 0;
    return false;
  }

  bits_read_ += num_bits;
  // A full 64-bit read is handled apart, because shifting a 64-bit value by 64 is undefined.
  if (num_bits == kRegWidthInBits) {
    *out = reg_;
    reg_ = 0;
    nbits_ = 0;
    return true;
  }
  *out = reg_ >> (kRegWidthInBits - num_bits);
  reg_ <<= num_bits;
  nbits_ -= num_bits;
  return true;
}

bool BitReaderCore::Refill(int min_nbits) {
  RefillCurrentRegister();
  if (min_nbits <= nbits_) return true;

  // Fetch up to 8 more bytes, left-aligned in the next register.
  const uint8_t* bytes = nullptr;
  // Only whole free bytes of reg_next_ are requested. With 20 bits already there, that is (64 -
  // 20) / 8 = 5 bytes.
  const int max_n = (kRegWidthInBits - nbits_next_) / 8;
  int got = byte_stream_provider_->GetBytes(max_n, &bytes);
  // The clamp keeps a provider count outside 0..max_n from overrunning the register.
  got = std::clamp(got, 0, max_n);
  if (got == 0) return false;
  uint64_t fetched = 0;
  for (int i = 0; i < got; ++i) fetched = (fetched << 8) | bytes[i];
  // Left-aligns the bytes. The modulo turns the 64-bit shift of a full 8-byte fetch into 0.
  fetched <<= (kRegWidthInBits - got * 8) % kRegWidthInBits;
  // Append after what the next register already holds.
  reg_next_ |= (nbits_next_ == 0) ? fetched : (fetched >> nbits_next_);
  nbits_next_ += got * 8;

  RefillCurrentRegister();
  return min_nbits <= nbits_;
}

void BitReaderCore::RefillCurrentRegister() {
  // Nothing to do when reg_ is full or nothing is waiting in reg_next_.
  if (nbits_ == kRegWidthInBits || nbits_next_ == 0) return;

  const int free_nbits = kRegWidthInBits - nbits_;
  const int moved = std::min(free_nbits, nbits_next_);
  // reg_ is left-aligned with nbits_ valid bits: append the top bits of reg_next_.
  reg_ |= (nbits_ == 0) ? reg_next_ : (reg_next_ >> nbits_);
  nbits_ += moved;
  // The bits that moved are shifted out of reg_next_. Shifting by 64 is undefined, hence the
  // explicit 0 when all 64 bits moved.
  reg_next_ = (moved == kRegWidthInBits) ? 0 : (reg_next_ << moved);
  nbits_next_ -= moved;
}

}  // namespace media
