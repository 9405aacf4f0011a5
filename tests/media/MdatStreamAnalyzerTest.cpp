/*
 * Tests the analyzer that checks length-prefixed H.264 and H.265 units and raw AAC frames as they
 * lie in an MP4 media data area. Each analyze call returns 0 when it accepts the input, 1 when it
 * refuses it, and 3 when the bytes end before the unit header. The AAC path also returns 2 when
 * the decoder refuses its configuration. The length prefix is 4 bytes unless setNalLengthSize
 * changes it, and AAC frames are analyzed with the configuration last given to
 * setAACRawDecoderData. The AAC test builds its frames with ffmpeg through MakeMedia.
 */
#include <gtest/gtest.h>

#include "MdatStreamAnalyzer.h"
#include "support/ByteBuilder.h"
#include "support/TestSupport.h"

using media::MdatStreamAnalyzer;
using testing_support::ByteBuilder;
using Bytes = std::vector<uint8_t>;

namespace {

// 4-byte length prefix, then the given header byte(s) and one payload byte.
Bytes Unit(uint32_t length, std::initializer_list<uint8_t> header) {
  // The length field is written apart from the bytes that follow, so a case can claim a size far
  // beyond its buffer. The analyzer judges such cases by the header and the size limits alone.
  return ByteBuilder().u32(length).bytes(header).u8(0x88);
}

// The AVC size limits depend on the type: IDR must be below 4 MiB, non-IDR below 2 MiB and SPS
// below 1 MiB, and a unit of exactly that size is refused. Types 21 to 23 are refused, while 0, 20
// and 24 to 31 pass.
TEST(MdatStreamAnalyzer, AvcUnitHeadersAndLengthLimits) {
  const struct {
    const char* name;
    Bytes bytes;
    int result;
    int type;  // checked when accepted
  } cases[] = {
      {"zero length", {0, 0, 0, 0}, 1, 0},
      {"only the prefix", {0, 0, 0, 9}, 3, 0},
      {"three bytes", {0, 0, 0}, 3, 0},
      {"forbidden bit set", Unit(9, {0x85}), 1, 0},
      {"IDR 4 MiB - 1", Unit(4194303, {0x65}), 0, 5},
      {"IDR 4 MiB", Unit(4194304, {0x65}), 1, 0},
      {"non-IDR 2 MiB - 1", Unit(2097151, {0x41}), 0, 1},
      {"non-IDR 2 MiB", Unit(2097152, {0x41}), 1, 0},
      {"SPS 1 MiB - 1", Unit(1048575, {0x67}), 0, 7},
      {"SPS 1 MiB", Unit(1048576, {0x67}), 1, 0},
      {"type 0", Unit(10, {0x00}), 0, 0},
      {"type 20", Unit(10, {0x14}), 0, 20},
      {"type 21", Unit(10, {0x15}), 1, 0},
      {"type 23", Unit(10, {0x17}), 1, 0},
      {"type 24, unspecified", Unit(10, {0x18}), 0, 24},
      {"type 31, unspecified", Unit(10, {0x1F}), 0, 31},
  };
  for (const auto& c : cases) {
    MdatStreamAnalyzer analyzer;
    media::H264NALU nalu;
    EXPECT_EQ(analyzer.anlyzeAVCFrame(c.bytes.data(), int64_t(c.bytes.size()), &nalu), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(nalu.nal_unit_type, c.type) << c.name;
      EXPECT_EQ(nalu.data, c.bytes.data() + 4) << c.name;
      // The size is the big-endian value of the 4-byte prefix, not the length of the buffer.
      EXPECT_EQ(uint64_t(nalu.size),
                (uint64_t(c.bytes[0]) << 24) | (c.bytes[1] << 16) | (c.bytes[2] << 8) | c.bytes[3]);
    }
  }
  MdatStreamAnalyzer analyzer;
  media::H264NALU nalu;
  const Bytes idr = Unit(100, {0x65});
  ASSERT_EQ(analyzer.anlyzeAVCFrame(idr.data(), int64_t(idr.size()), &nalu), 0);
  // The header byte 0x65 carries nal_ref_idc 3 in its bits 1 to 2.
  EXPECT_EQ(nalu.nal_ref_idc, 3);
}

// No HEVC length here is too large, since even 0xFFFFFFF0 is accepted. A unit holding only one of
// its two header bytes is refused with 1, whereas the prefix alone gives 3.
TEST(MdatStreamAnalyzer, HevcUnitHeaders) {
  const struct {
    const char* name;
    Bytes bytes;
    int result;
    int type, layer, tid;
  } cases[] = {
      {"IDR_W_RADL, huge length", Unit(0xFFFFFFF0, {0x26, 0x01}), 0, 19, 0, 1},
      {"VPS", Unit(24, {0x40, 0x01}), 0, 32, 0, 1},
      {"layer 1, tid 3", Unit(24, {0x02, 0x0B}), 0, 1, 1, 3},
      {"forbidden bit", Unit(24, {0x80, 0x01}), 1, 0, 0, 0},
      {"zero length", {0, 0, 0, 0, 0x26, 0x01}, 1, 0, 0, 0},
      {"only the prefix", {0, 0, 0, 8}, 3, 0, 0, 0},
      {"one header byte", {0, 0, 0, 8, 0x26}, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    MdatStreamAnalyzer analyzer;
    media::H265NALU nalu;
    EXPECT_EQ(analyzer.analyzeHEVCFrame(c.bytes.data(), int64_t(c.bytes.size()), &nalu), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(nalu.nal_unit_type, c.type) << c.name;
      EXPECT_EQ(nalu.nuh_layer_id, c.layer) << c.name;
      EXPECT_EQ(nalu.nuh_temporal_id_plus1, c.tid) << c.name;
    }
  }
}

// Length prefixes of 1, 2 and 4 bytes (lengthSizeMinusOne 0, 1, 3): the
// unit starts behind the prefix, and the prefix alone asks for more bytes.
TEST(MdatStreamAnalyzer, ReadsEachLengthSize) {
  const struct {
    int lengthSize;
    Bytes bytes;
    uint32_t length;
  } cases[] = {
      {1, {0xC8, 0x41, 0x9A}, 0xC8},
      {2, {0x01, 0x2C, 0x41, 0x9A}, 0x012C},
      {4, {0x00, 0x01, 0x00, 0x00, 0x41, 0x9A}, 0x010000},
  };
  // The length size applies to both the AVC and HEVC paths. With a 1-byte prefix, 0xC8 is a length
  // of 200. The bytes 41 9A pass as an AVC type-1 header and also as an HEVC header. A buffer that
  // holds only the prefix returns 3.
  for (const auto& c : cases) {
    MdatStreamAnalyzer analyzer;
    analyzer.setNalLengthSize(c.lengthSize);
    media::H264NALU avc;
    ASSERT_EQ(analyzer.anlyzeAVCFrame(c.bytes.data(), int64_t(c.bytes.size()), &avc), 0) << c.lengthSize;
    EXPECT_EQ(avc.data, c.bytes.data() + c.lengthSize);
    EXPECT_EQ(uint32_t(avc.size), c.length);
    EXPECT_EQ(avc.nal_unit_type, 1);
    media::H265NALU hevc;
    ASSERT_EQ(analyzer.analyzeHEVCFrame(c.bytes.data(), int64_t(c.bytes.size()), &hevc), 0) << c.lengthSize;
    EXPECT_EQ(hevc.data, c.bytes.data() + c.lengthSize);
    EXPECT_EQ(uint32_t(hevc.size), c.length);
    EXPECT_EQ(analyzer.anlyzeAVCFrame(c.bytes.data(), c.lengthSize, &avc), 3) << c.lengthSize;
  }
}

// Raw AAC frames cut from an ADTS stream that ffmpeg writes (ISO/IEC 13818-7
// §6.2: frame length in bits 30..42, header of 7 bytes without CRC).
std::vector<Bytes> RawAacFrames(const testing_support::TempDir& dir, int rate) {
  const std::string path = dir.file("tone.aac");
  testing_support::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=" + std::to_string(rate), "-ac",
                              "2", "-t", "1", "-c:a", "aac", "-f", "adts", path});
  const Bytes adts = testing_support::ReadFile(path);
  std::vector<Bytes> frames;
  for (size_t pos = 0; pos + 7 <= adts.size();) {
    // The 13-bit frame length spans the low 2 bits of byte 3, all of byte 4 and the top 3 bits of
    // byte 5. It includes the 7-byte header, which is cut off each frame.
    const size_t length = ((adts[pos + 3] & 3) << 11) | (adts[pos + 4] << 3) | (adts[pos + 5] >> 5);
    // The loop stops on a length below 7, which could never advance pos, or on a frame running
    // past the file end.
    if (length < 7 || pos + length > adts.size()) break;
    frames.emplace_back(adts.begin() + pos + 7, adts.begin() + pos + length);
    pos += length;
  }
  return frames;
}

TEST(MdatStreamAnalyzer, AacFramesDecodeWithTheirConfiguration) {
  testing_support::TempDir dir;
  const std::vector<Bytes> frames = RawAacFrames(dir, 44100);
  ASSERT_GT(frames.size(), 10u);
  MdatStreamAnalyzer analyzer;
  EXPECT_FALSE(analyzer.setAACRawDecoderData({}));
  ASSERT_TRUE(analyzer.setAACRawDecoderData({0x12, 0x10}));  // AAC LC, 44.1 kHz, stereo
  // A frame followed by the next one: the decoder takes exactly the first.
  for (size_t i = 1; i + 1 < frames.size(); i += 7) {
    Bytes two = frames[i];
    two.insert(two.end(), frames[i + 1].begin(), frames[i + 1].end());
    uint64_t consumed = 0;
    EXPECT_EQ(analyzer.analyzeAACFrame(two.data(), int64_t(two.size()), &consumed), 0) << "frame " << i;
    EXPECT_EQ(consumed, frames[i].size()) << "frame " << i;
  }
  // With a null consumed pointer, the call returns 1 even for a frame that decodes above.
  EXPECT_EQ(analyzer.analyzeAACFrame(frames[1].data(), int64_t(frames[1].size()), nullptr), 1);

  // Bytes that are no AAC frame: H.264 slice data.
  const Bytes notAac = ByteBuilder().u32(0x00000F00).u8(0x65).u8(0x88).u8(0x84).repeat(0xFF, 300);
  uint64_t consumed = 0;
  EXPECT_EQ(analyzer.analyzeAACFrame(notAac.data(), int64_t(notAac.size()), &consumed), 1);

  // An AudioSpecificConfig of object type 0 is refused by the decoder.
  ASSERT_TRUE(analyzer.setAACRawDecoderData({0x00, 0x00}));
  EXPECT_EQ(analyzer.analyzeAACFrame(frames[1].data(), int64_t(frames[1].size()), &consumed), 2);
}

}  // namespace
