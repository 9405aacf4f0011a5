/*
 * Tests how an MP4 AudioSpecificConfig is parsed into object type, rates, channel configuration
 * and layout, and how ADTS headers are written from it. Configurations are built bit by bit with
 * ByteBuilder, so each field lands where ISO/IEC 14496-3 places it. Parse must succeed before the
 * rate, layout and ADTS calls give results, and GetRawDecoderData hands back the configuration
 * bytes exactly as parsed.
 */
#include <gtest/gtest.h>

#include "AdtsConstants.h"
#include "mp4/AAC.h"
#include "support/ByteBuilder.h"

namespace media::mp4 {
namespace {

using testing_support::ByteBuilder;
using testing_support::Hex;

// GASpecificConfig (ISO/IEC 14496-3 §4.4.1) of a plain AAC stream:
// frameLengthFlag 0, dependsOnCoreCoder 0, extensionFlag 0.
ByteBuilder& PlainGA(ByteBuilder& b) {
  // The three GASpecificConfig flags are all zero, so nothing further follows them.
  return b.bits(0, 1).bits(0, 1).bits(0, 1);
}

// AudioSpecificConfig start: audioObjectType, samplingFrequencyIndex, channelConfiguration.
ByteBuilder Asc(int objectType, int frequencyIndex, int channelConfig) {
  // 5 + 4 + 4 = 13 bits, and the three GA flags bring this to 16, so align() adds no padding and
  // yields two bytes.
  ByteBuilder b;
  b.bits(objectType, 5).bits(frequencyIndex, 4).bits(channelConfig, 4);
  return b;
}

struct Expect {
  int objectType, frequencyIndex, channelConfig, sampleRate, extensionSampleRate, channelLayout;
};

TEST(AAC, ParsesConfigurations) {
  struct Case {
    const char* name;
    std::vector<uint8_t> asc;
    Expect expect;
  };
  // b is reassigned inside each case. PlainGA takes it by reference and returns it, so each
  // align() yields that case's bytes, and the elements of a braced list are evaluated in order.
  ByteBuilder b;
  // 12 10 traces to type 2 (5 bits), index 4 (4 bits) and 2 channels (4 bits), with 44100 at index
  // 4. Index 15 is an escape: a 24-bit rate follows, so a rate outside the table, such as 37800,
  // is kept as written. Explicit SBR (type 5, or 29 for PS) carries an extension index and then
  // the core type, and the results report the core type 2, a core rate of 24000 (index 6) and an
  // extension rate of 48000 (index 3). PS turns a mono core into a stereo layout.
  const Case cases[] = {
      {"LC 44.1 kHz stereo (12 10)", {0x12, 0x10}, {2, 4, 2, 44100, 0, kChannelLayoutStereo}},
      {"LC 48 kHz stereo (11 90)", {0x11, 0x90}, {2, 3, 2, 48000, 0, kChannelLayoutStereo}},
      {"LC 8 kHz mono", PlainGA(b = Asc(2, 11, 1)).align(), {2, 11, 1, 8000, 0, kChannelLayoutMono}},
      {"LC 48 kHz 5.1", PlainGA(b = Asc(2, 3, 6)).align(), {2, 3, 6, 48000, 0, kChannelLayout5_1Back}},
      {"LC 7.1", PlainGA(b = Asc(2, 3, 7)).align(), {2, 3, 7, 48000, 0, kChannelLayout7_1Wide}},
      {"Main and LTP object types", PlainGA(b = Asc(1, 4, 2)).align(), {1, 4, 2, 44100, 0, kChannelLayoutStereo}},
      {"explicit 24-bit rate",
       PlainGA(b = ByteBuilder().bits(2, 5).bits(15, 4).bits(44100, 24).bits(2, 4)).align(),
       {2, 15, 2, 44100, 0, kChannelLayoutStereo}},
      {"explicit non-standard rate",
       PlainGA(b = ByteBuilder().bits(2, 5).bits(15, 4).bits(37800, 24).bits(1, 4)).align(),
       {2, 15, 1, 37800, 0, kChannelLayoutMono}},
      // Explicit hierarchical signalling: SBR (5), extension index, then the core type.
      {"SBR explicit",
       PlainGA(b = Asc(5, 6, 2).bits(3, 4).bits(2, 5)).align(),
       {2, 6, 2, 24000, 48000, kChannelLayoutStereo}},
      {"SBR explicit, 24-bit extension rate",
       PlainGA(b = Asc(5, 6, 2).bits(15, 4).bits(44100, 24).bits(2, 5)).align(),
       {2, 6, 2, 24000, 44100, kChannelLayoutStereo}},
      {"PS explicit over a mono core",
       PlainGA(b = Asc(29, 6, 1).bits(3, 4).bits(2, 5)).align(),
       {2, 6, 1, 24000, 48000, kChannelLayoutStereo}},
      // Backward-compatible signalling after the core config: 0x2B7, SBR (5), sbrPresentFlag, index.
      {"SBR implicit",
       PlainGA(b = Asc(2, 6, 2)).bits(0x2B7, 11).bits(5, 5).bits(1, 1).bits(3, 4).align(),
       {2, 6, 2, 24000, 48000, kChannelLayoutStereo}},
      {"SBR implicit, flag clear",
       PlainGA(b = Asc(2, 6, 2)).bits(0x2B7, 11).bits(5, 5).bits(0, 1).align(),
       {2, 6, 2, 24000, 0, kChannelLayoutStereo}},
      {"SBR and PS implicit over a mono core",
       PlainGA(b = Asc(2, 6, 1)).bits(0x2B7, 11).bits(5, 5).bits(1, 1).bits(3, 4).bits(0x548, 11).bits(1, 1).align(),
       {2, 6, 1, 24000, 48000, kChannelLayoutStereo}},
      {"unknown sync extension ignored",
       PlainGA(b = Asc(2, 4, 2)).bits(0x123, 11).bits(5, 5).align(),
       {2, 4, 2, 44100, 0, kChannelLayoutStereo}},
      {"core coder delay skipped",
       (b = Asc(2, 4, 2)).bits(0, 1).bits(1, 1).bits(0x3FFF, 14).bits(0, 1).align(),
       {2, 4, 2, 44100, 0, kChannelLayoutStereo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.asc));
    AAC aac;
    ASSERT_TRUE(aac.Parse(c.asc));
    EXPECT_EQ(aac.objectType, c.expect.objectType);
    EXPECT_EQ(aac.frequencyIndex, c.expect.frequencyIndex);
    EXPECT_EQ(aac.channelConfig, c.expect.channelConfig);
    EXPECT_EQ(aac.sampleRate, c.expect.sampleRate);
    EXPECT_EQ(aac.extensionSampleRate, c.expect.extensionSampleRate);
    EXPECT_EQ(aac.channelLayout, c.expect.channelLayout);
    EXPECT_EQ(aac.GetRawDecoderData(), c.asc);
  }
}

TEST(AAC, Rejections) {
  struct Case {
    const char* name;
    std::vector<uint8_t> asc;
  };
  ByteBuilder b;
  // Refused here are object types 0 and 6, an SBR core inside SBR, channel configurations 0 and 8,
  // frequency index 13, extension indexes 13 and 14, and any field cut short, including the 24-bit
  // rates and the 14-bit core delay. 17 80 is type 2 with index 15, followed by too few bits for
  // the rate.
  const Case cases[] = {
      {"empty", {}},
      {"truncated before channelConfiguration", {0x12}},
      {"object type 0", PlainGA(b = Asc(0, 4, 2)).align()},
      {"object type 6 (ER and beyond)", PlainGA(b = Asc(6, 4, 2)).align()},
      {"SBR over an SBR core", PlainGA(b = Asc(5, 4, 2).bits(3, 4).bits(5, 5)).align()},
      {"channel configuration 0 (program config element)", PlainGA(b = Asc(2, 4, 0)).align()},
      {"channel configuration 8", PlainGA(b = Asc(2, 4, 8)).align()},
      {"frequency index 13", PlainGA(b = Asc(2, 13, 2)).align()},
      {"frequency index 15 without its 24 bits", {0x17, 0x80}},
      {"SBR explicit with extension index 13", PlainGA(b = Asc(5, 6, 2).bits(13, 4).bits(2, 5)).align()},
      {"SBR implicit with extension index 14",
       PlainGA(b = Asc(2, 6, 2)).bits(0x2B7, 11).bits(5, 5).bits(1, 1).bits(14, 4).align()},
      {"SBR implicit cut inside the 24-bit extension rate",
       PlainGA(b = Asc(2, 6, 2)).bits(0x2B7, 11).bits(5, 5).bits(1, 1).bits(15, 4).bits(0xAC, 8).align()},
      {"core coder delay cut", (b = Asc(2, 4, 2)).bits(0, 1).bits(1, 1).bits(0, 2).align()},
  };
  for (const Case& c : cases) {
    AAC aac;
    EXPECT_FALSE(aac.Parse(c.asc)) << c.name << ": " << Hex(c.asc);
  }
}

TEST(AAC, OutputRateAndLayout) {
  AAC lc;
  // With the flag true, a 22050 core rate is doubled to 44100 and the mono layout becomes stereo.
  ASSERT_TRUE(lc.Parse({0x13, 0x88}));  // LC 22.05 kHz mono
  EXPECT_EQ(lc.GetOutputSamplesPerSecond(false), 22050);
  EXPECT_EQ(lc.GetOutputSamplesPerSecond(true), 44100);
  EXPECT_EQ(lc.GetChannelLayout(false), kChannelLayoutMono);
  EXPECT_EQ(lc.GetChannelLayout(true), kChannelLayoutStereo);

  AAC high;
  ASSERT_TRUE(high.Parse({0x11, 0x90}));  // LC 48 kHz: doubling stops at 48 kHz
  // A rate of 48000 is not doubled past 48000, so the flag changes nothing here.
  EXPECT_EQ(high.GetOutputSamplesPerSecond(true), 48000);
  EXPECT_EQ(high.GetChannelLayout(true), kChannelLayoutStereo);

  AAC sbr;
  ByteBuilder b;
  ASSERT_TRUE(sbr.Parse(PlainGA(b = Asc(5, 8, 2).bits(5, 4).bits(2, 5)).align()));  // 16 kHz core, 32 kHz SBR
  // Explicit SBR already reports its 32000 extension rate, whether the flag is set or not.
  EXPECT_EQ(sbr.GetOutputSamplesPerSecond(false), 32000);
  EXPECT_EQ(sbr.GetOutputSamplesPerSecond(true), 32000);
}

TEST(AAC, AdtsHeaders) {
  struct Case {
    const char* name;
    std::vector<uint8_t> asc;
    size_t frameSize;
    std::vector<uint8_t> header;
  };
  ByteBuilder b;
  // ConvertEsdsToADTS puts a 7-byte header, without CRC, in front of the payload, and the
  // frame-length field counts that header too. So 8184 payload bytes give 8191, the largest 13-bit
  // value. SBR writes its core index 6 rather than the extension rate. An explicit 44100 maps back
  // to index 4 and gives the same header as 12 10.
  const Case cases[] = {
      {"LC 44.1 kHz stereo, 100 bytes", {0x12, 0x10}, 100, {0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC}},
      {"LC 48 kHz 5.1, 1000 bytes",
       PlainGA(b = Asc(2, 3, 6)).align(),
       1000,
       {0xFF, 0xF1, 0x4D, 0x80, 0x7D, 0xFF, 0xFC}},
      {"LC 8 kHz mono, empty frame", PlainGA(b = Asc(2, 11, 1)).align(), 0, {0xFF, 0xF1, 0x6C, 0x40, 0x00, 0xFF, 0xFC}},
      {"largest frame: 8191 with the header", {0x12, 0x10}, 8184, {0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFF, 0xFC}},
      {"SBR signals its core",
       PlainGA(b = Asc(5, 6, 2).bits(3, 4).bits(2, 5)).align(),
       10,
       {0xFF, 0xF1, 0x58, 0x80, 0x02, 0x3F, 0xFC}},
      {"explicit 44.1 kHz rate as index 4",
       PlainGA(b = ByteBuilder().bits(2, 5).bits(15, 4).bits(44100, 24).bits(2, 4)).align(),
       100,
       {0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AAC aac;
    ASSERT_TRUE(aac.Parse(c.asc));
    std::vector<uint8_t> frame(c.frameSize, 0x5A);
    ASSERT_TRUE(aac.ConvertEsdsToADTS(&frame));
    ASSERT_EQ(frame.size(), c.frameSize + 7);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 7), c.header) << Hex(frame);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 7, frame.end()), std::vector<uint8_t>(c.frameSize, 0x5A));
  }
}

TEST(AAC, AdtsRefusals) {
  AAC aac;
  ASSERT_TRUE(aac.Parse({0x12, 0x10}));
  std::vector<uint8_t> tooLong(8185, 0x5A);  // 8192 with the header: beyond 13 bits
  // A refused frame is left unchanged: 8185 bytes plus the header make 8192, which does not fit in
  // 13 bits.
  EXPECT_FALSE(aac.ConvertEsdsToADTS(&tooLong));
  EXPECT_EQ(tooLong, std::vector<uint8_t>(8185, 0x5A));

  // Without a parsed configuration there is no profile to write.
  std::vector<uint8_t> frame(10, 0x5A);
  EXPECT_FALSE(AAC().ConvertEsdsToADTS(&frame));
  EXPECT_EQ(frame.size(), 10u);

  // ADTS carries only a frequency index: a rate outside the table cannot be written.
  ByteBuilder b;
  ASSERT_TRUE(aac.Parse(PlainGA(b = ByteBuilder().bits(2, 5).bits(15, 4).bits(37800, 24).bits(2, 4)).align()));
  // 37800 has no index in the table, so the header cannot be written and the frame keeps its 10
  // bytes.
  EXPECT_FALSE(aac.ConvertEsdsToADTS(&frame));
  EXPECT_EQ(frame.size(), 10u);
}

TEST(AAC, Tables) {
  // There are 13 frequencies, from 96000 at index 0 to 7350 at index 12, and 8 layout entries, one
  // for each channel configuration 0 to 7, compared as ints.
  ASSERT_EQ(kADTSFrequencyTableSize, 13u);
  EXPECT_EQ(kADTSFrequencyTable[0], 96000);
  EXPECT_EQ(kADTSFrequencyTable[4], 44100);
  EXPECT_EQ(kADTSFrequencyTable[12], 7350);
  ASSERT_EQ(kADTSChannelLayoutTableSize, 8u);
  const int layouts[] = {0, 2, 3, 5, 6, 11, 12, 14};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(kADTSChannelLayoutTable[i], layouts[i]) << i;
}

}  // namespace
}  // namespace media::mp4
