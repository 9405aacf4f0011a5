// The avcC box payload: AVCDecoderConfigurationRecord, ISO/IEC 14496-15 §5.3.3.1.
#pragma once

#include <cstdint>
#include <vector>

namespace media::mp4 {

struct AVCDecoderConfigurationRecord {
  // Reads the record; false when it is truncated or not a record we can use.
  // Fields read before a failure keep their values.
  bool Parse(const uint8_t* data, uint64_t size);

  uint8_t configurationVersion = 0;
  uint8_t AVCProfileIndication = 0;
  uint8_t profile_compatibility = 0;
  uint8_t AVCLevelIndication = 0;
  uint8_t lengthSize = 0;  // lengthSizeMinusOne + 1: 1, 2 or 4
  std::vector<std::vector<uint8_t>> sequenceParameterSets;
  std::vector<std::vector<uint8_t>> pictureParameterSets;
};

}  // namespace media::mp4
