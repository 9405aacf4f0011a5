// The frame converters on hand-made frames: parameter sets go in front of key
// frames only, never in front of a frame that could not be converted, and the
// WAV header comes once per converter.
#include <gtest/gtest.h>

#include "mp4/FrameConverters.h"
#include "support/ByteBuilder.h"

namespace media::mp4 {
namespace {

using testing_support::ByteBuilder;

// Units with a 4-byte length prefix (ISO/IEC 14496-15 §5.3.3 with lengthSize 4).
std::vector<uint8_t> Prefixed(const std::vector<std::vector<uint8_t>>& units) {
  // Input form: each unit follows its own size in four bytes, so {0x65, 0x88, 0x84} becomes 00 00
  // 00 03 65 88 84.
  ByteBuilder b;
  for (const auto& unit : units) b.u32(static_cast<uint32_t>(unit.size())).bytes(unit);
  return b;
}

// Output form: each unit sits behind the start code 00 00 00 01 that u32(1) writes; parameter sets
// are listed as leading units.
std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& units) {
  ByteBuilder b;
  for (const auto& unit : units) b.u32(1).bytes(unit);
  return b;
}

// converted is what convert returns, key is the isKeyFrame it reports, and expected is the frame
// once convert has rewritten it in place.
struct Case {
  const char* name;
  std::vector<uint8_t> frame;
  bool converted;
  bool key;
  std::vector<uint8_t> expected;
};

// All cases go through the one converter in order, so any state it keeps between calls carries
// over.
void RunCases(BaseFrameConverter& converter, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame = c.frame;
    // A new result per case, so no case checks a key flag left by another.
    AnalysisResult result;
    EXPECT_EQ(converter.convert(&frame, &result), c.converted);
    EXPECT_EQ(result.isKeyFrame, c.key);
    EXPECT_EQ(frame, c.expected);
  }
}

TEST(FrameConverters, AvcParameterSetsGoInFrontOfIdrFramesOnly) {
  auto record = std::make_shared<AVCDecoderConfigurationRecord>();
  record->lengthSize = 4;
  const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E, 0xD9};
  const std::vector<uint8_t> pps = {0x68, 0xCE, 0x3C, 0x80};
  record->sequenceParameterSets = {sps};
  record->pictureParameterSets = {pps};
  // Slice units: header byte (IDR 0x65, non-IDR 0x41), first_mb_in_slice 0.
  const std::vector<uint8_t> idr = {0x65, 0x88, 0x84};
  const std::vector<uint8_t> nonIdr = {0x41, 0x9A, 0x02};
  // Not a slice: in the second case the parameter sets still go to the very front, ahead of it.
  const std::vector<uint8_t> sei = {0x06, 0x05, 0x01};
  // The second unit's length runs past the frame.
  const std::vector<uint8_t> broken = ByteBuilder().bytes(Prefixed({idr})).u32(9).u8(0x41);
  AvcFrameToAnnexBConverter converter(record);
  RunCases(converter, {
                          {"IDR", Prefixed({idr}), true, true, AnnexB({sps, pps, idr})},
                          {"SEI then IDR", Prefixed({sei, idr}), true, true, AnnexB({sps, pps, sei, idr})},
                          {"non-IDR", Prefixed({nonIdr}), true, false, AnnexB({nonIdr})},
                          {"lengths that do not tile: converted as far as they go, no parameter sets", broken, false,
                           false, ByteBuilder().bytes(AnnexB({idr})).u32(1).u8(0x41)},
                      });
}

TEST(FrameConverters, HevcParameterSetsGoInFrontOfIrapFramesOnly) {
  auto record = std::make_shared<HEVCDecoderConfigurationRecord>();
  record->lengthSizeMinusOne = 1;  // 2-byte prefixes
  const std::vector<uint8_t> vps = {0x40, 0x01, 0x0C};
  const std::vector<uint8_t> sps = {0x42, 0x01, 0x01};
  const std::vector<uint8_t> pps = {0x44, 0x01, 0xC1};
  // Stored order, VPS then SPS then PPS, is the order expected in front of key frames.
  record->arrays.resize(3);
  record->arrays[0].nalUnits = {vps};
  record->arrays[1].nalUnits = {sps};
  record->arrays[2].nalUnits = {pps};
  // Two-byte unit headers (H.265 §7.3.1.2): IDR_W_RADL 19, CRA 21, TRAIL_R 1.
  const std::vector<uint8_t> idr = {0x26, 0x01, 0xAF};
  // Type is the first header byte shifted right by one: 0x26 gives 19, 0x2A gives 21, 0x02 gives
  // 1; the second byte 0x01 means layer 0.
  const std::vector<uint8_t> cra = {0x2A, 0x01, 0xAF};
  const std::vector<uint8_t> trail = {0x02, 0x01, 0xAF};
  // Two-byte prefixes to match lengthSizeMinusOne 1: {idr} becomes 00 03 26 01 AF.
  auto twoBytePrefixed = [](const std::vector<std::vector<uint8_t>>& units) {
    ByteBuilder b;
    for (const auto& unit : units) b.u16(static_cast<uint32_t>(unit.size())).bytes(unit);
    return std::vector<uint8_t>(b);
  };
  HEVCBitstreamConverter converter(record);
  // CRA, an IRAP type like IDR, gets the parameter sets; TRAIL_R only has its prefix replaced.
  RunCases(converter, {
                          {"IDR", twoBytePrefixed({idr}), true, true, AnnexB({vps, sps, pps, idr})},
                          {"CRA", twoBytePrefixed({cra}), true, true, AnnexB({vps, sps, pps, cra})},
                          {"TRAIL_R", twoBytePrefixed({trail}), true, false, AnnexB({trail})},
                      });
}

TEST(FrameConverters, WavHeaderInFrontOfTheFirstFrameOnly) {
  auto config = std::make_shared<WavConfig>();
  config->channels = 6;
  config->sampleRate = 96000;
  config->bitsPerSample = 24;
  WavFrameConverter converter(config);
  // Little-endian: 96000 is 0x017700, written 00 77 01 00; the byte rate 96000 * 18 = 1728000 is
  // 0x1A5E00; block alignment is 6 * 24 / 8 = 18; 36 is the 44-byte header less its first 8 bytes.
  const std::vector<uint8_t> header = {
      'R',  'I',  'F',  'F',                       //
      36,   0,    0,    0,                         // 36 + data size 0
      'W',  'A',  'V',  'E',  'f', 'm', 't', ' ',  //
      16,   0,    0,    0,                         // format chunk length
      1,    0,                                     // PCM
      6,    0,                                     // channels
      0x00, 0x77, 0x01, 0x00,                      // 96000 Hz
      0x00, 0x5E, 0x1A, 0x00,                      // 1728000 bytes a second
      18,   0,                                     // block alignment
      24,   0,                                     // bits per sample
      'd',  'a',  't',  'a',                       //
      0,    0,    0,    0,                         // data runs to the end of the file
  };
  const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> first = samples;
  std::vector<uint8_t> second = samples;
  EXPECT_TRUE(converter.convert(&first, nullptr));
  EXPECT_TRUE(converter.convert(&second, nullptr));
  std::vector<uint8_t> expected = header;
  expected.insert(expected.end(), samples.begin(), samples.end());
  EXPECT_EQ(first, expected);
  // No header the second time: it comes once per converter, not once per frame.
  EXPECT_EQ(second, samples);
}

TEST(FrameConverters, BigEndianSamplesComeOutInWavOrder) {
  const struct {
    uint16_t bits;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> wav;
  } cases[] = {
      {16, {0x12, 0x34, 0xFF, 0xFE}, {0x34, 0x12, 0xFE, 0xFF}},
      {24, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x03, 0x02, 0x01, 0x06, 0x05, 0x04}},
      {8, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}},  // signed to unsigned
  };
  // 16-bit samples swap byte pairs, 24-bit samples reverse each three bytes, and 8-bit samples
  // flip the top bit: 0x00 to 0x80, 0x7F to 0xFF, 0x80 to 0x00, 0xFF to 0x7F.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    auto config = std::make_shared<WavConfig>();
    config->channels = 1;
    config->sampleRate = 8000;
    config->bitsPerSample = c.bits;
    config->bigEndian = true;
    // A new converter per case, so its first call again carries the header.
    WavFrameConverter converter(config);
    std::vector<uint8_t> first = c.stored;
    std::vector<uint8_t> second = c.stored;
    ASSERT_TRUE(converter.convert(&first, nullptr));
    ASSERT_TRUE(converter.convert(&second, nullptr));
    ASSERT_EQ(first.size(), WavFrameConverter::kWavHeaderSize + c.stored.size());
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + WavFrameConverter::kWavHeaderSize, first.end()), c.wav);
    EXPECT_EQ(second, c.wav);
  }
}

}  // namespace
}  // namespace media::mp4
