#include "H264BitReader.h"

namespace media {

bool H264BitReader::Initialize(const uint8_t* data, int64_t size) {
  if (!data || size < 1) return false;
  data_ = data;
  bytes_left_ = size;
  curr_byte_ = 0;
  num_remaining_bits_in_curr_byte_ = 0;
  // Anything but 00 00, so that a leading 03 is payload.
  prev_two_bytes_ = 0xffff;
  emulation_prevention_bytes_ = 0;
  return true;
}

bool H264BitReader::UpdateCurrByte() {
  if (bytes_left_ < 1) return false;

  // Only the byte about to be loaded is checked, so in 00 00 03 03 the second
  // 03 is payload.
  if (*data_ == 0x03 && (prev_two_bytes_ & 0xffff) == 0) {
    ++data_;
    --bytes_left_;
    ++emulation_prevention_bytes_;
    prev_two_bytes_ = 0xffff;
    if (bytes_left_ < 1) return false;
  }

  curr_byte_ = *data_++;
  --bytes_left_;
  num_remaining_bits_in_curr_byte_ = 8;
  prev_two_bytes_ = ((prev_two_bytes_ << 8) | curr_byte_) & 0xffff;
  return true;
}

bool H264BitReader::ReadBits(int num_bits, int* out) {
  if (num_bits < 0 || num_bits > 31 || !out) return false;
  int bits_left = num_bits;
  uint32_t value = 0;
  while (num_remaining_bits_in_curr_byte_ < bits_left) {
    // Take every bit of the current byte, then load the next one.
    value = (value << num_remaining_bits_in_curr_byte_) |
            (static_cast<uint32_t>(curr_byte_) & ((1u << num_remaining_bits_in_curr_byte_) - 1));
    bits_left -= num_remaining_bits_in_curr_byte_;
    if (!UpdateCurrByte()) return false;
  }
  value =
      (value << bits_left) |
      ((static_cast<uint32_t>(curr_byte_) >> (num_remaining_bits_in_curr_byte_ - bits_left)) & ((1u << bits_left) - 1));
  num_remaining_bits_in_curr_byte_ -= bits_left;
  *out = static_cast<int>(value & ((num_bits == 0) ? 0u : (0xffffffffu >> (32 - num_bits))));
  return true;
}

int64_t H264BitReader::NumBitsLeft() const {
  return bytes_left_ * 8 + num_remaining_bits_in_curr_byte_;
}

bool H264BitReader::HasMoreRBSPData() {
  if (num_remaining_bits_in_curr_byte_ == 0 && !UpdateCurrByte()) return false;

  // The highest remaining bit may be the stop bit; anything set below it is data.
  const int below_top_mask = (1 << (num_remaining_bits_in_curr_byte_ - 1)) - 1;
  if ((curr_byte_ & below_top_mask) != 0) return true;

  // Some streams carry trailing zero bytes after the stop bit; those are not data.
  for (int64_t i = 0; i < bytes_left_; ++i) {
    if (data_[i] != 0) return true;
  }
  bytes_left_ = 0;
  return false;
}

}  // namespace media
