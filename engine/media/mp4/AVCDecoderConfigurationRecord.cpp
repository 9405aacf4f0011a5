#include "mp4/AVCDecoderConfigurationRecord.h"

#include "mp4/BufferReader.h"

namespace media::mp4 {

namespace {
// A sequence parameter set holds at least the NAL header, profile_idc, the
// constraint flags, level_idc and seq_parameter_set_id.
constexpr uint16_t kMinSpsSize = 5;
}  // namespace

bool AVCDecoderConfigurationRecord::Parse(const uint8_t* data, uint64_t size) {
  BufferReader reader(data, size);
  if (!reader.Read1(&configurationVersion) || configurationVersion != 1) return false;
  if (!reader.Read1(&AVCProfileIndication) || !reader.Read1(&profile_compatibility) ||
      !reader.Read1(&AVCLevelIndication)) {
    return false;
  }

  uint8_t lengthSizeMinusOne = 0;
  if (!reader.Read1(&lengthSizeMinusOne)) return false;
  lengthSize = (lengthSizeMinusOne & 0x03) + 1;
  if (lengthSize == 3) return false;  // reserved: only 1, 2 and 4 are allowed

  uint8_t numOfSequenceParameterSets = 0;
  if (!reader.Read1(&numOfSequenceParameterSets)) return false;
  numOfSequenceParameterSets &= 0x1f;  // the top 3 bits are reserved
  sequenceParameterSets.clear();
  for (int i = 0; i < numOfSequenceParameterSets; ++i) {
    uint16_t length = 0;
    std::vector<uint8_t> unit;
    if (!reader.Read2(&length) || length < kMinSpsSize || !reader.ReadVec(&unit, length)) return false;
    sequenceParameterSets.push_back(std::move(unit));
  }

  uint8_t numOfPictureParameterSets = 0;
  if (!reader.Read1(&numOfPictureParameterSets)) return false;
  pictureParameterSets.clear();
  for (int i = 0; i < numOfPictureParameterSets; ++i) {
    uint16_t length = 0;
    std::vector<uint8_t> unit;
    if (!reader.Read2(&length) || !reader.ReadVec(&unit, length)) return false;
    pictureParameterSets.push_back(std::move(unit));
  }
  // Profile-specific extensions (chroma format, bit depths, SPS extensions) are not needed.
  return true;
}

}  // namespace media::mp4
