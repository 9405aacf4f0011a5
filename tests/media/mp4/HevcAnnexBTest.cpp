/*
 * Checks the HEVC Annex B walk and the parameter-set helpers on streams built from two-byte unit
 * headers. AnalyzeAnnexB must tell from unit types and their order whether the walk reaches the
 * end of the buffer without meeting a unit that cannot belong to the same frame, and whether the
 * last picture unit is IRAP. ConvertConfigToAnnexB must write a record's arrays as start-coded
 * units in record order, and InsertParamSetsAnnexB must put them in front of a frame.
 */
#include <gtest/gtest.h>

#include "mp4/AvcAnnexB.h"
#include "mp4/HevcAnnexB.h"
#include "support/ByteBuilder.h"

namespace media::mp4 {
namespace {

using testing_support::ByteBuilder;

// Unit type and nuh_layer_id; layer 0 unless a case gives another.
struct Unit {
  int type;
  int layerId = 0;
};

// Annex B units with a two-byte header (H.265 §7.3.1.2) and one payload byte.
std::vector<uint8_t> Units(const std::vector<Unit>& units) {
  ByteBuilder b;
  // {19} comes out as 00 00 00 01 26 01 AF; {34, 1} gives the header bytes 44 09.
  for (const Unit& u : units) {
    b.u32(1)                 // start code
        .bits(0, 1)          // forbidden_zero_bit
        .bits(u.type, 6)     // nal_unit_type
        .bits(u.layerId, 6)  // nuh_layer_id
        .bits(1, 3)          // nuh_temporal_id_plus1
        .u8(0xAF);           // payload
  }
  return b;
}

TEST(HEVC, AnalyzeAnnexB) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool isComplete, isKeyFrame;
  };
  // The last picture unit of layer 0 sets isKeyFrame. A walk ends with isComplete false at a
  // second delimiter, at a parameter set after a picture, at a suffix SEI or end of sequence
  // before any picture, or at a header with forbidden_zero_bit set; what came before still counts
  // for isKeyFrame. Empty input counts as complete.
  const Case cases[] = {
      {"VPS, SPS, PPS, IDR_W_RADL", Units({{32}, {33}, {34}, {19}}), true, true},
      {"delimiter, prefix SEI, TRAIL_R", Units({{35}, {39}, {1}}), true, false},
      {"CRA is a key frame", Units({{21}}), true, true},
      {"BLA_W_LP and reserved IRAP 23 are key frames", Units({{16}, {23}}), true, true},
      {"reserved non-IRAP 24 is a picture unit", Units({{24}}), true, false},
      {"the last picture unit decides", Units({{19}, {1}}), true, false},
      {"suffix SEI and filler after the picture", Units({{1}, {40}, {38}}), true, false},
      {"end of sequence then end of bitstream", Units({{19}, {36}, {37}}), true, true},
      {"anything but end of bitstream after end of sequence ends", Units({{1}, {36}, {1}}), false, false},
      {"nothing after end of bitstream", Units({{1}, {37}, {38}}), false, false},
      {"parameter set after a picture starts the next frame", Units({{19}, {34}, {1}}), false, true},
      {"second delimiter ends the walk", Units({{35}, {1}, {35}}), false, false},
      {"suffix SEI before any picture ends the walk", Units({{40}, {19}}), false, false},
      {"end of sequence before any picture ends the walk", Units({{36}}), false, false},
      {"units of other layers are skipped", Units({{19}, {34, 1}, {1, 1}}), true, true},
      {"prefix units only: incomplete", Units({{32}, {33}, {34}}), false, false},
      {"broken header ends the walk", ByteBuilder().bytes(Units({{19}})).u32(1).u8(0x80).u8(0x01), false, true},
      {"empty input", {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalysisResult r = HEVC::AnalyzeAnnexB(c.stream.data(), c.stream.size());
    EXPECT_EQ(r.isComplete, c.isComplete);
    EXPECT_EQ(r.isKeyFrame, c.isKeyFrame);
    EXPECT_FALSE(r.isValid);  // not set by the HEVC walk
    EXPECT_EQ(r.size, 0u);    // not counted by the HEVC walk
  }
}

TEST(HEVC, ParameterSetsAsAnnexBInRecordOrder) {
  HEVCDecoderConfigurationRecord record;
  record.arrays.resize(3);
  record.arrays[0].nalUnits = {{0x40, 0x01, 0x0C}};
  record.arrays[1].nalUnits = {{0x42, 0x01, 0x01}, {0x42, 0x01, 0x02}};
  record.arrays[2].nalUnits = {{0x44, 0x01, 0xC1}};
  const std::vector<uint8_t> expected = ByteBuilder()
                                            .u32(1)
                                            .bytes({0x40, 0x01, 0x0C})
                                            .u32(1)
                                            .bytes({0x42, 0x01, 0x01})
                                            .u32(1)
                                            .bytes({0x42, 0x01, 0x02})
                                            .u32(1)
                                            .bytes({0x44, 0x01, 0xC1});
  // Prefilled to show that the output replaces what was there and is not appended.
  std::vector<uint8_t> out = {1, 2, 3};
  ASSERT_TRUE(HEVC::ConvertConfigToAnnexB(record, &out));
  EXPECT_EQ(out, expected);

  // One IDR_W_RADL header, 0x26 0x01, type 19.
  std::vector<uint8_t> frame = {0x00, 0x00, 0x00, 0x01, 0x26, 0x01};
  ASSERT_TRUE(HEVC::InsertParamSetsAnnexB(record, &frame));
  EXPECT_EQ(frame, ByteBuilder().bytes(expected).bytes({0x00, 0x00, 0x00, 0x01, 0x26, 0x01}).data());
  // The units put in front are not pictures, so the frame still reads as a key frame.
  EXPECT_TRUE(HEVC::AnalyzeAnnexB(frame.data(), frame.size()).isKeyFrame);
}

}  // namespace
}  // namespace media::mp4
