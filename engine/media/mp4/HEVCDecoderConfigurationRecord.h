// The hvcC box payload: HEVCDecoderConfigurationRecord, ISO/IEC 14496-15 §8.3.3.1.
#pragma once

#include <cstdint>
#include <vector>

namespace media::mp4 {

struct HVCCNALArray {
  // array_completeness, the reserved bit and NAL_unit_type, as stored.
  uint8_t headerByte = 0;
  std::vector<std::vector<uint8_t>> nalUnits;
};

struct HEVCDecoderConfigurationRecord {
  // Reads the record; false when it is truncated or its version is not 1.
  // Fields read before a failure keep their values.
  bool Parse(const uint8_t* data, uint64_t size);

  uint8_t configurationVersion = 0;
  uint8_t general_profile_space = 0;
  uint8_t general_tier_flag = 0;
  uint8_t general_profile_idc = 0;
  uint32_t general_profile_compatibility_flags = 0;
  uint64_t general_constraint_indicator_flags = 0;  // 48 bits
  uint8_t general_level_idc = 0;
  uint16_t min_spatial_segmentation_idc = 0;
  uint8_t parallelismType = 0;
  uint8_t chromaFormat = 0;
  uint8_t bitDepthLumaMinus8 = 0;
  uint8_t bitDepthChromaMinus8 = 0;
  uint16_t avgFrameRate = 0;
  uint8_t constantFrameRate = 0;
  uint8_t numTemporalLayers = 0;
  uint8_t temporalIdNested = 0;
  uint8_t lengthSizeMinusOne = 0;
  uint8_t numOfArrays = 0;
  std::vector<HVCCNALArray> arrays;
};

}  // namespace media::mp4
