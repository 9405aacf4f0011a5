// Bit reader over the payload of an H.264 or H.265 NAL unit. Emulation
// prevention bytes (the 03 of 00 00 03, ITU-T H.264 §7.4.1 and H.265 §7.4.2)
// are dropped as the bytes are loaded.
#pragma once

#include <cstdint>

namespace media {

class H264BitReader {
 public:
  H264BitReader() = default;
  H264BitReader(const H264BitReader&) = delete;
  H264BitReader& operator=(const H264BitReader&) = delete;

  // Starts over on size bytes at data; false for an empty buffer.
  bool Initialize(const uint8_t* data, int64_t size);

  // Reads n bits (0 to 31), most significant first; false when the data runs out.
  bool ReadBits(int num_bits, int* out);

  int64_t NumBitsLeft() const;

  // True while payload bits other than the rbsp_stop_one_bit and the zero
  // padding after it remain (H.264 §7.2 more_rbsp_data()).
  bool HasMoreRBSPData();

  int64_t NumEmulationPreventionBytesRead() const { return emulation_prevention_bytes_; }

 private:
  bool UpdateCurrByte();

  const uint8_t* data_ = nullptr;
  int64_t bytes_left_ = 0;
  int curr_byte_ = 0;
  int num_remaining_bits_in_curr_byte_ = 0;
  int prev_two_bytes_ = 0;
  int64_t emulation_prevention_bytes_ = 0;
};

}  // namespace media
