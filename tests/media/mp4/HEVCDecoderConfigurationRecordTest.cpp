/*
 * Checks hvcC parsing against bodies built bit by bit: Header writes the 23-byte fixed part and
 * AddArray appends one parameter-set array, each unit behind a two-byte length. A full body must
 * come back field for field, and a body with no arrays must parse. A shortened body, version 0, an
 * array count above what is present and a unit length past the end must each be refused.
 */
#include <gtest/gtest.h>

#include "mp4/HEVCDecoderConfigurationRecord.h"
#include "support/ByteBuilder.h"

namespace media::mp4 {
namespace {

using testing_support::ByteBuilder;

// Unit types are the first byte shifted right by one: 0x40 gives 32, 0x42 gives 33, 0x44 gives 34.
const std::vector<uint8_t> kVps = {0x40, 0x01, 0x0C, 0x01, 0xFF};
const std::vector<uint8_t> kSps = {0x42, 0x01, 0x01, 0x01, 0x60};
const std::vector<uint8_t> kPps = {0x44, 0x01, 0xC1, 0x72};

// The fixed part of an hvcC body (ISO/IEC 14496-15 §8.3.3.1.2), 23 bytes.
ByteBuilder Header(uint8_t version, uint8_t numOfArrays) {
  // Byte count: 1 + 1 + 4 + 4 + 2 + 1 + 2 + 1 + 1 + 1 + 1 + 2 + 1 = 22, so numOfArrays sits at
  // index 22.
  ByteBuilder b;
  b.u8(version)
      .bits(2, 2)       // general_profile_space
      .bits(1, 1)       // general_tier_flag
      .bits(2, 5)       // general_profile_idc: Main 10
      .u32(0x20000000)  // general_profile_compatibility_flags
      .u32(0x90000000)  // general_constraint_indicator_flags, high 32 bits
      .u16(0x0001)      //   and low 16 bits
      .u8(120)          // general_level_idc: 4
      .bits(0xF, 4)
      .bits(0xABC, 12)  // reserved, min_spatial_segmentation_idc
      .bits(0x3F, 6)
      .bits(2, 2)  // reserved, parallelismType
      .bits(0x3F, 6)
      .bits(1, 2)  // reserved, chromaFormat 4:2:0
      .bits(0x1F, 5)
      .bits(2, 3)  // reserved, bitDepthLumaMinus8
      .bits(0x1F, 5)
      .bits(2, 3)  // reserved, bitDepthChromaMinus8
      .u16(7500)   // avgFrameRate
      .bits(1, 2)  // constantFrameRate
      .bits(3, 3)  // numTemporalLayers
      .bits(1, 1)  // temporalIdNested
      .bits(3, 2)  // lengthSizeMinusOne
      .u8(numOfArrays);
  return b;
}

// The top bit of the header byte is array_completeness and its low six bits are the type, so 0xA0
// is complete type 32 and 0x22 is incomplete type 34; numNalus and each unit length take two
// bytes.
void AddArray(ByteBuilder* b, uint8_t headerByte, const std::vector<std::vector<uint8_t>>& units) {
  b->u8(headerByte).u16(static_cast<uint32_t>(units.size()));  // array_completeness|reserved|NAL_unit_type, numNalus
  for (const auto& unit : units) b->u16(static_cast<uint32_t>(unit.size())).bytes(unit);  // nalUnitLength, nalUnit
}

TEST(HEVCDecoderConfigurationRecord, ParsesEveryField) {
  // lengthSizeMinusOne is 3 here, yet unit lengths inside the arrays stay two bytes, as AddArray
  // writes them.
  ByteBuilder b = Header(1, 3);
  AddArray(&b, 0xA0, {kVps});        // complete, VPS (32)
  AddArray(&b, 0xA1, {kSps, kSps});  // complete, SPS (33)
  AddArray(&b, 0x22, {kPps});        // incomplete, PPS (34)
  const std::vector<uint8_t> data = b;
  HEVCDecoderConfigurationRecord record;
  ASSERT_TRUE(record.Parse(data.data(), data.size()));
  EXPECT_EQ(record.configurationVersion, 1);
  EXPECT_EQ(record.general_profile_space, 2);
  EXPECT_EQ(record.general_tier_flag, 1);
  EXPECT_EQ(record.general_profile_idc, 2);
  EXPECT_EQ(record.general_profile_compatibility_flags, 0x20000000u);
  // The high 32 and low 16 bits join: 0x90000000 << 16 | 0x0001.
  EXPECT_EQ(record.general_constraint_indicator_flags, 0x900000000001u);
  EXPECT_EQ(record.general_level_idc, 120);
  EXPECT_EQ(record.min_spatial_segmentation_idc, 0xABC);
  EXPECT_EQ(record.parallelismType, 2);
  EXPECT_EQ(record.chromaFormat, 1);
  EXPECT_EQ(record.bitDepthLumaMinus8, 2);
  EXPECT_EQ(record.bitDepthChromaMinus8, 2);
  EXPECT_EQ(record.avgFrameRate, 7500);
  EXPECT_EQ(record.constantFrameRate, 1);
  EXPECT_EQ(record.numTemporalLayers, 3);
  EXPECT_EQ(record.temporalIdNested, 1);
  EXPECT_EQ(record.lengthSizeMinusOne, 3);
  EXPECT_EQ(record.numOfArrays, 3);
  ASSERT_EQ(record.arrays.size(), 3u);
  // headerByte is kept whole, completeness bit included.
  EXPECT_EQ(record.arrays[0].headerByte, 0xA0);
  EXPECT_EQ(record.arrays[0].nalUnits, std::vector<std::vector<uint8_t>>{kVps});
  // Duplicate units in one array are both kept.
  EXPECT_EQ(record.arrays[1].nalUnits.size(), 2u);
  EXPECT_EQ(record.arrays[2].headerByte, 0x22);
  EXPECT_EQ(record.arrays[2].nalUnits, std::vector<std::vector<uint8_t>>{kPps});
}

TEST(HEVCDecoderConfigurationRecord, NoArraysIsValid) {
  const std::vector<uint8_t> data = Header(1, 0);
  HEVCDecoderConfigurationRecord record;
  ASSERT_TRUE(record.Parse(data.data(), data.size()));
  EXPECT_TRUE(record.arrays.empty());
}

TEST(HEVCDecoderConfigurationRecord, Rejections) {
  ByteBuilder b = Header(1, 1);
  AddArray(&b, 0xA0, {kVps});
  const std::vector<uint8_t> valid = b;
  // Every prefix of the 33-byte body (23 + 3 + 2 + 5), down to zero bytes, is refused.
  for (size_t cut = 0; cut < valid.size(); ++cut) {
    HEVCDecoderConfigurationRecord record;
    EXPECT_FALSE(record.Parse(valid.data(), cut)) << "cut at " << cut;
  }
  const std::vector<uint8_t> version0 = Header(0, 0);
  // One record is reused for the last three parses.
  HEVCDecoderConfigurationRecord record;
  EXPECT_FALSE(record.Parse(version0.data(), version0.size()));

  std::vector<uint8_t> moreArrays = valid;
  moreArrays[22] = 2;  // numOfArrays: one more than present
  EXPECT_FALSE(record.Parse(moreArrays.data(), moreArrays.size()));
  std::vector<uint8_t> longUnit = valid;
  // Index 27 is the low byte of the first unit's length (23 header bytes, then 1 array header
  // byte, 2 count bytes and 2 length bytes): 5 becomes 6.
  longUnit[27] = 6;  // nalUnitLength one past the end
  EXPECT_FALSE(record.Parse(longUnit.data(), longUnit.size()));
}

}  // namespace
}  // namespace media::mp4
