/*
 * Reads an hvcC payload front to back with a bounds-checked reader and stops at the first short
 * read. It splits the packed bytes into their bit fields, then reads numOfArrays arrays of
 * length-prefixed parameter-set units.
 */
#include "mp4/HEVCDecoderConfigurationRecord.h"

#include "mp4/BufferReader.h"

namespace media::mp4 {

bool HEVCDecoderConfigurationRecord::Parse(const uint8_t* data, uint64_t size) {
  BufferReader reader(data, size);
  if (!reader.Read1(&configurationVersion) || configurationVersion != 1) return false;

  uint8_t profile = 0;
  if (!reader.Read1(&profile)) return false;
  general_profile_space = profile >> 6;
  general_tier_flag = (profile >> 5) & 0x01;
  general_profile_idc = profile & 0x1f;

  if (!reader.Read4(&general_profile_compatibility_flags)) return false;
  uint32_t constraintHigh = 0;
  uint16_t constraintLow = 0;
  if (!reader.Read4(&constraintHigh) || !reader.Read2(&constraintLow)) return false;
  // The 48 constraint bits arrive as 32 and then 16, and are joined with the first part on top.
  general_constraint_indicator_flags = (static_cast<uint64_t>(constraintHigh) << 16) | constraintLow;
  if (!reader.Read1(&general_level_idc)) return false;

  if (!reader.Read2(&min_spatial_segmentation_idc)) return false;
  min_spatial_segmentation_idc &= 0x0fff;

  // Each of these bytes carries its value below reserved all-ones bits.
  if (!reader.Read1(&parallelismType) || !reader.Read1(&chromaFormat) || !reader.Read1(&bitDepthLumaMinus8) ||
      !reader.Read1(&bitDepthChromaMinus8)) {
    return false;
  }
  parallelismType &= 0x03;
  chromaFormat &= 0x03;
  bitDepthLumaMinus8 &= 0x07;
  bitDepthChromaMinus8 &= 0x07;

  if (!reader.Read2(&avgFrameRate)) return false;
  uint8_t timing = 0;
  if (!reader.Read1(&timing)) return false;
  // The byte packs 2 bits of constantFrameRate, 3 of numTemporalLayers, 1 of temporalIdNested and
  // 2 of lengthSizeMinusOne, so 0x0F gives 0, 1, 1 and 3.
  constantFrameRate = timing >> 6;
  numTemporalLayers = (timing >> 3) & 0x07;
  temporalIdNested = (timing >> 2) & 0x01;
  lengthSizeMinusOne = timing & 0x03;

  if (!reader.Read1(&numOfArrays)) return false;
  // Cleared so that a second Parse does not add to earlier arrays; an array that is cut short is
  // not kept.
  arrays.clear();
  for (int i = 0; i < numOfArrays; ++i) {
    HVCCNALArray array;
    uint16_t numNalus = 0;
    if (!reader.Read1(&array.headerByte) || !reader.Read2(&numNalus)) return false;
    for (int j = 0; j < numNalus; ++j) {
      uint16_t length = 0;
      std::vector<uint8_t> unit;
      // A length of 0 gives an empty unit.
      if (!reader.Read2(&length) || !reader.ReadVec(&unit, length)) return false;
      array.nalUnits.push_back(std::move(unit));
    }
    arrays.push_back(std::move(array));
  }
  return true;
}

}  // namespace media::mp4
