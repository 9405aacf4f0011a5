/*
 * Checks AVCDecoderConfigurationRecord::Parse against avcC bodies built byte by byte. ValidRecord
 * gives a 21-byte baseline with one 6-byte SPS and one 4-byte PPS. AcceptedVariants builds other
 * well-formed bodies and checks the length size and set counts Parse reports. Rejections damages a
 * copy of the baseline at fixed offsets, or replaces it outright, and also feeds Parse every
 * strict prefix of the baseline.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mp4/AVCDecoderConfigurationRecord.h"
#include "support/ByteBuilder.h"

namespace media::mp4 {
namespace {

using testing_support::ByteBuilder;

// Six bytes long, matching the u16(6) length ValidRecord writes before it.
const std::vector<uint8_t> kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};  // High profile, level 3.1
const std::vector<uint8_t> kPps = {0x68, 0xEB, 0xE3, 0xCB};

// An avcC body (ISO/IEC 14496-15 §5.3.3.1.1) with one SPS and one PPS.
ByteBuilder ValidRecord() {
  ByteBuilder b;
  // Offsets in the result: 0 version, 4 the length-size byte, 5 the SPS count, 6-7 the SPS length,
  // 8-13 the SPS, 14 the PPS count, 15-16 the PPS length, 17-20 the PPS; Rejections writes to
  // these indices.
  b.u8(1)        // configurationVersion
      .u8(0x64)  // AVCProfileIndication: High
      .u8(0x00)  // profile_compatibility
      .u8(0x1F)  // AVCLevelIndication: 3.1
      .u8(0xFF)  // reserved '111111', lengthSizeMinusOne 3
      .u8(0xE1)  // reserved '111', numOfSequenceParameterSets 1
      .u16(6)
      .bytes(kSps)  // sequenceParameterSetLength, sequenceParameterSetNALUnit
      .u8(1)        // numOfPictureParameterSets
      .u16(4)
      .bytes(kPps);  // pictureParameterSetLength, pictureParameterSetNALUnit
  return b;
}

TEST(AVCDecoderConfigurationRecord, ParsesAValidRecord) {
  const std::vector<uint8_t> data = ValidRecord();
  AVCDecoderConfigurationRecord record;
  ASSERT_TRUE(record.Parse(data.data(), data.size()));
  EXPECT_EQ(record.configurationVersion, 1);
  EXPECT_EQ(record.AVCProfileIndication, 0x64);
  EXPECT_EQ(record.profile_compatibility, 0);
  EXPECT_EQ(record.AVCLevelIndication, 0x1F);
  // The low two bits of 0xFF give lengthSizeMinusOne 3, so the size is 3 + 1 = 4.
  EXPECT_EQ(record.lengthSize, 4);
  ASSERT_EQ(record.sequenceParameterSets.size(), 1u);
  EXPECT_EQ(record.sequenceParameterSets[0], kSps);
  ASSERT_EQ(record.pictureParameterSets.size(), 1u);
  EXPECT_EQ(record.pictureParameterSets[0], kPps);
}

TEST(AVCDecoderConfigurationRecord, AcceptedVariants) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int lengthSize;
    size_t spsCount;
    size_t ppsCount;
  };
  // 0xFC and 0xFD carry lengthSizeMinusOne 0 and 1; 0xE0 announces no SPS and the final u8(0) no
  // PPS. Five bytes is the shortest SPS accepted, since the 4-byte case in Rejections fails. The
  // third PPS here is zero bytes long and is still counted, unlike an empty SPS.
  const Case cases[] = {
      {"length size 1", ByteBuilder().bytes({1, 0x42, 0xC0, 0x1E}).u8(0xFC).u8(0xE0).u8(0), 1, 0, 0},
      {"length size 2", ByteBuilder().bytes({1, 0x42, 0xC0, 0x1E}).u8(0xFD).u8(0xE0).u8(0), 2, 0, 0},
      {"SPS of exactly 5 bytes",
       ByteBuilder().bytes({1, 0x64, 0, 0x1F}).u8(0xFF).u8(0xE1).u16(5).bytes({0x67, 0x64, 0, 0x1F, 0xAC}).u8(0), 4, 1,
       0},
      {"reserved bits of the SPS count ignored", ByteBuilder().bytes({1, 0x64, 0, 0x1F}).u8(0x03).u8(0x00).u8(0), 4, 0,
       0},
      {"two SPS, three PPS",
       ByteBuilder()
           .bytes({1, 0x64, 0, 0x1F})
           .u8(0xFF)
           .u8(0xE2)
           .u16(6)
           .bytes(kSps)
           .u16(6)
           .bytes(kSps)
           .u8(3)
           .u16(4)
           .bytes(kPps)
           .u16(1)
           .u8(0x68)
           .u16(0),
       4, 2, 3},
      {"High-profile extension after the PPS ignored", ValidRecord().bytes({0xFD, 0xF8, 0xF8, 0x00}), 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AVCDecoderConfigurationRecord record;
    // ASSERT stops the whole loop at the first failing case, and SCOPED_TRACE names that case.
    ASSERT_TRUE(record.Parse(c.data.data(), c.data.size()));
    EXPECT_EQ(record.lengthSize, c.lengthSize);
    EXPECT_EQ(record.sequenceParameterSets.size(), c.spsCount);
    EXPECT_EQ(record.pictureParameterSets.size(), c.ppsCount);
  }
}

TEST(AVCDecoderConfigurationRecord, Rejections) {
  const std::vector<uint8_t> valid = ValidRecord();
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>*)> damage;
  };
  // On the 21-byte baseline, byte 6 = 1 makes the SPS length 0x0106 = 262. Byte 16 = 5 makes the
  // PPS need 5 bytes where 4 remain. Byte 4 = 0xFE gives a length size of 3.
  const Case cases[] = {
      {"configurationVersion 0", [](auto* d) { (*d)[0] = 0; }},
      {"configurationVersion 2", [](auto* d) { (*d)[0] = 2; }},
      {"length size 3", [](auto* d) { (*d)[4] = 0xFE; }},
      {"SPS of 4 bytes",
       [](auto* d) {
         *d = ByteBuilder().bytes({1, 0x64, 0, 0x1F, 0xFF, 0xE1}).u16(4).bytes({0x67, 0x64, 0, 0x1F}).u8(0);
       }},
      {"empty SPS",
       [](auto* d) {
         *d = ByteBuilder().bytes({1, 0x64, 0, 0x1F, 0xFF, 0xE1}).u16(0).u8(0);
       }},
      {"SPS length beyond the record", [](auto* d) { (*d)[6] = 1; }},
      {"PPS length one past the record", [](auto* d) { (*d)[16] = 5; }},
      {"two PPS announced, one present", [](auto* d) { (*d)[14] = 2; }},
      {"empty", [](auto* d) { d->clear(); }},
  };
  // Every truncation of the valid record fails as well.
  for (size_t cut = 0; cut < valid.size(); ++cut) {
    // cut runs 0 to 20, so even a record cut just before its last PPS byte must fail.
    AVCDecoderConfigurationRecord record;
    EXPECT_FALSE(record.Parse(valid.data(), cut)) << "cut at " << cut;
  }
  for (const Case& c : cases) {
    // Each damage starts from a fresh copy, so one case's change never leaks into the next.
    std::vector<uint8_t> data = valid;
    c.damage(&data);
    AVCDecoderConfigurationRecord record;
    EXPECT_FALSE(record.Parse(data.data(), data.size())) << c.name;
  }
}

}  // namespace
}  // namespace media::mp4
