/*
 * Tests the AVC helpers that turn length-prefixed NAL frames into Annex B start-code form, write a
 * config record's parameter sets as Annex B, and classify an Annex B access unit. Prefixed and
 * AnnexB build the input and the expected output from the same unit lists. The frame tests run
 * once for each length size 1, 2 and 4. ConvertFrameToAnnexB rewrites its buffer in place and must
 * reject any frame whose stated lengths do not tile the buffer exactly.
 */
#include <gtest/gtest.h>

#include "mp4/AvcAnnexB.h"
#include "support/ByteBuilder.h"

namespace media::mp4 {
namespace {

using testing_support::ByteBuilder;
using testing_support::Hex;

// A frame of NAL units, length-prefixed with lengthSize bytes.
std::vector<uint8_t> Prefixed(int lengthSize, const std::vector<std::vector<uint8_t>>& units) {
  ByteBuilder b;
  for (const auto& unit : units) {
    // Only sizes 1, 2 and 4 get a prefix; any other size writes the units bare.
    if (lengthSize == 1) b.u8(static_cast<uint32_t>(unit.size()));
    if (lengthSize == 2) b.u16(static_cast<uint32_t>(unit.size()));
    if (lengthSize == 4) b.u32(static_cast<uint32_t>(unit.size()));
    b.bytes(unit);
  }
  return b;
}

std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& units) {
  ByteBuilder b;
  // Every unit gets the 4-byte start code 00 00 00 01, so with length size 4 the output is as long
  // as the input, and with sizes 1 and 2 it grows by 3 or 2 bytes per unit.
  for (const auto& unit : units) b.u32(1).bytes(unit);
  return b;
}

class ConvertFrameToAnnexB : public testing::TestWithParam<int> {};

TEST_P(ConvertFrameToAnnexB, ConvertsWholeFrames) {
  const int lengthSize = GetParam();
  const std::vector<std::vector<std::vector<uint8_t>>> frames = {
      {},                                                // empty frame
      {{0x65}},                                          // one 1-byte unit
      {{0x09, 0xF0}, {0x65, 0x88, 0x84, 0x00, 0x33}},    // delimiter and IDR slice
      {{0x06, 0x05, 0x00}, {0x41, 0x9A}, {0x41, 0x9B}},  // SEI and two slices
      {std::vector<uint8_t>(255, 0xAB)},                 // the largest unit for length size 1
  };
  for (const auto& units : frames) {
    std::vector<uint8_t> buffer = Prefixed(lengthSize, units);
    SCOPED_TRACE(Hex(buffer));
    ASSERT_TRUE(AVC::ConvertFrameToAnnexB(lengthSize, &buffer));
    EXPECT_EQ(buffer, AnnexB(units));
  }
}

TEST_P(ConvertFrameToAnnexB, RejectsFramesThatDoNotTile) {
  const int lengthSize = GetParam();
  const std::vector<uint8_t> valid = Prefixed(lengthSize, {{0x09, 0xF0}, {0x65, 0x88}});
  struct Case {
    const char* name;
    std::vector<uint8_t> buffer;
  };
  std::vector<Case> cases = {
      {"zero length", Prefixed(lengthSize, {{}})},
      {"zero length after a unit", Prefixed(lengthSize, {{0x65, 0x88}, {}, {0x41}})},
      {"a bare prefix at the end", ByteBuilder().bytes(valid).repeat(0, lengthSize - 1).u8(1)},
      {"last unit one byte short", std::vector<uint8_t>(valid.begin(), valid.end() - 1)},
      {"trailing byte", ByteBuilder().bytes(valid).u8(0x00)},
      {"length beyond the buffer", ByteBuilder().repeat(0xFF, lengthSize).bytes({0x65, 0x88})},
  };
  // For each length size, these cover every prefix that is cut short, plus a whole prefix that
  // states zero.
  for (int size = 1; size <= lengthSize; ++size) cases.push_back({"prefix only", std::vector<uint8_t>(size, 0)});
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer = c.buffer;
    EXPECT_FALSE(AVC::ConvertFrameToAnnexB(lengthSize, &buffer)) << c.name << ": " << Hex(c.buffer);
  }
}

INSTANTIATE_TEST_SUITE_P(LengthSizes, ConvertFrameToAnnexB, testing::Values(1, 2, 4),
                         [](const testing::TestParamInfo<int>& info) { return "Length" + std::to_string(info.param); });

TEST(AVC, ConvertFrameKnownBytes) {
  // Lengths 2 and 1 tile the 11 bytes exactly. In shortUnit, length 5 is followed by only 2 bytes.
  // With size 2, the 4-byte frame becomes 6 bytes.
  std::vector<uint8_t> four = {0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x00, 0x00, 0x00, 0x01, 0xCC};
  ASSERT_TRUE(AVC::ConvertFrameToAnnexB(4, &four));
  EXPECT_EQ(four, (std::vector<uint8_t>{0, 0, 0, 1, 0xAA, 0xBB, 0, 0, 0, 1, 0xCC}));
  std::vector<uint8_t> shortUnit = {0x00, 0x00, 0x00, 0x05, 0xAA, 0xBB};
  EXPECT_FALSE(AVC::ConvertFrameToAnnexB(4, &shortUnit));
  std::vector<uint8_t> two = {0x00, 0x02, 0xAA, 0xBB};
  ASSERT_TRUE(AVC::ConvertFrameToAnnexB(2, &two));
  EXPECT_EQ(two, (std::vector<uint8_t>{0, 0, 0, 1, 0xAA, 0xBB}));
  // Sizes other than 1, 2 and 4 fail, and the buffer keeps its 5 bytes.
  for (int unsupported : {0, 3, 5, 8, -1}) {
    std::vector<uint8_t> buffer = {0x00, 0x00, 0x02, 0xAA, 0xBB};
    EXPECT_FALSE(AVC::ConvertFrameToAnnexB(unsupported, &buffer)) << unsupported;
    EXPECT_EQ(buffer.size(), 5u) << "untouched";
  }
}

TEST(AVC, ParameterSetsAsAnnexB) {
  AVCDecoderConfigurationRecord record;
  // Output holds the SPS in order, then the PPS, each behind a 4-byte start code.
  record.sequenceParameterSets = {{0x67, 0x42, 0xC0, 0x1E, 0xD9}, {0x67, 0x4D}};
  record.pictureParameterSets = {{0x68, 0xCE, 0x3C, 0x80}};
  const std::vector<uint8_t> expected =
      AnnexB({{0x67, 0x42, 0xC0, 0x1E, 0xD9}, {0x67, 0x4D}, {0x68, 0xCE, 0x3C, 0x80}});
  std::vector<uint8_t> out = {0xEE};  // replaced, not appended to
  ASSERT_TRUE(AVC::ConvertConfigToAnnexB(record, &out));
  EXPECT_EQ(out, expected);

  std::vector<uint8_t> frame = AnnexB({{0x65, 0x88}});
  // InsertParamSetsAnnexB puts the same bytes ConvertConfigToAnnexB wrote in front of the frame.
  ASSERT_TRUE(AVC::InsertParamSetsAnnexB(record, &frame));
  EXPECT_EQ(frame, ByteBuilder().bytes(expected).bytes(AnnexB({{0x65, 0x88}})).data());

  // A record with no sets still succeeds and clears the earlier output.
  ASSERT_TRUE(AVC::ConvertConfigToAnnexB(AVCDecoderConfigurationRecord(), &out));
  EXPECT_TRUE(out.empty());
}

// Each unit is one header byte and one payload byte.
std::vector<uint8_t> Units(const std::vector<uint8_t>& headerBytes) {
  ByteBuilder b;
  // Each unit takes 6 bytes (start code, header, payload), so the expected sizes below are
  // multiples of 6.
  for (uint8_t header : headerBytes) b.u32(1).u8(header).u8(0x80);
  return b;
}

TEST(AVC, AnalyzeAnnexB) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool isValid, isComplete, isKeyFrame;
    uint64_t size;
  };
  // Header bytes: 09 AUD, 67 SPS, 68 PPS, 06 SEI, 65 IDR, 41 non-IDR, 0A end of
  // sequence, 0B end of stream, 0C filler, 6D SPS extension, 13 auxiliary slice.
  const Case cases[] = {
      {"delimiter, SPS, PPS, IDR", Units({0x09, 0x67, 0x68, 0x65}), true, true, true, 4 * 6},
      {"IDR then non-IDR slice: the last decides", Units({0x65, 0x41}), true, true, false, 2 * 6},
      {"SEI, non-IDR slice, filler", Units({0x06, 0x41, 0x0C}), true, true, false, 3 * 6},
      {"slice, end of sequence, end of stream", Units({0x41, 0x0A, 0x0B}), true, true, false, 3 * 6},
      {"SPS extension after SPS", Units({0x67, 0x6D, 0x68, 0x65}), true, true, true, 4 * 6},
      {"auxiliary slice after the primary", Units({0x65, 0x13}), true, true, true, 2 * 6},
      {"prefix units only: incomplete", Units({0x09, 0x67, 0x68}), false, false, false, 3 * 6},
      {"SPS after a slice starts the next frame", Units({0x65, 0x67, 0x65}), true, false, true, 6},
      {"second delimiter ends the walk", Units({0x09, 0x41, 0x09, 0x41}), true, false, false, 2 * 6},
      {"slice after end of sequence ends the walk", Units({0x41, 0x0A, 0x41}), true, false, false, 2 * 6},
      {"filler before any slice ends the walk", Units({0x0C, 0x65}), false, false, false, 0},
      {"end of sequence before any slice", Units({0x0A}), false, false, false, 0},
      {"SPS extension without SPS", Units({0x6D, 0x65}), false, false, false, 0},
      {"forbidden bit ends the walk", Units({0x65, 0x85}), true, false, true, 6},
      {"empty input", {}, false, true, false, 0},
      {"no start code", {0x65, 0x88, 0x84}, false, false, false, 0},
  };
  // size counts only the units taken before the walk stopped, for example 6 when an SPS after the
  // IDR slice begins the next frame. Empty input counts as complete but not valid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalysisResult r = AVC::AnalyzeAnnexB(c.stream.data(), c.stream.size());
    EXPECT_EQ(r.isValid, c.isValid);
    EXPECT_EQ(r.isComplete, c.isComplete);
    EXPECT_EQ(r.isKeyFrame, c.isKeyFrame);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(AVC, AnalyzeCountsFourBytesPerUnitWhateverItsStartCode) {
  const std::vector<uint8_t> stream = ByteBuilder()
                                          .u24(1)
                                          .bytes({0x67, 0x42, 0xC0, 0x1E})  // SPS, 3-byte start code
                                          .u24(1)
                                          .bytes({0x68, 0xCE})  // PPS
                                          .u32(1)
                                          .bytes({0x65, 0x88, 0x84});  // IDR slice
  const AnalysisResult r = AVC::AnalyzeAnnexB(stream.data(), stream.size());
  EXPECT_TRUE(r.isValid && r.isComplete && r.isKeyFrame);
  // Each unit counts its bytes plus 4 even behind a 3-byte start code: 8 + 6 + 7 = 21, while the
  // stream itself is 19 bytes.
  EXPECT_EQ(r.size, (4u + 4) + (2 + 4) + (3 + 4));
}

}  // namespace
}  // namespace media::mp4
