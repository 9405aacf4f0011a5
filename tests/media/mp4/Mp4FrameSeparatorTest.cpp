#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "mp4/Mp4FrameSeparator.h"
#include "support/ByteBuilder.h"
#include "support/TestSupport.h"

using media::mp4::AudioCodec;
using media::mp4::Mp4FrameSeparator;
using media::mp4::Mp4RepairConfig;
using media::mp4::VideoCodec;
using testing_support::ByteBuilder;
using Bytes = std::vector<uint8_t>;

namespace {

// An H.264 slice unit (ITU-T H.264 §7.3.3): header byte, first_mb_in_slice,
// slice_type, then payload bytes up to `size` in all.
Bytes Slice(uint8_t header, uint32_t firstMb, uint32_t sliceType, size_t size = 40) {
  ByteBuilder b;
  b.u8(header).ue(firstMb).ue(sliceType).bits(1, 1).align();
  Bytes unit = b;
  unit.resize(std::max(size, unit.size()), 0x5A);
  return unit;
}
Bytes Unit(std::initializer_list<uint8_t> bytes, size_t size = 12) {
  Bytes unit(bytes);
  unit.resize(std::max(size, unit.size()), 0x33);
  return unit;
}
// 4-byte length prefixes (ISO/IEC 14496-15).
Bytes Prefixed(const std::vector<Bytes>& units) {
  ByteBuilder b;
  for (const Bytes& u : units) b.u32(uint32_t(u.size())).bytes(u);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kAud = Unit({0x09, 0xF0}, 2);
const Bytes kSps = Unit({0x67, 0x64, 0x00, 0x1F});
const Bytes kPps = Unit({0x68, 0xEE, 0x3C, 0x80});
const Bytes kSei = Unit({0x06, 0x05});
Bytes Idr(uint32_t firstMb = 0, size_t size = 40) {
  return Slice(0x65, firstMb, 7, size);
}
Bytes P(uint32_t firstMb = 0, size_t size = 40) {
  return Slice(0x41, firstMb, 5, size);
}
// H.265 slice segment: two header bytes, first_slice_segment_in_pic_flag.
Bytes HevcSlice(int type, bool first, size_t size = 30) {
  Bytes unit = {uint8_t(type << 1), 0x01, uint8_t(first ? 0x80 : 0x00)};
  unit.resize(size, 0x5A);
  return unit;
}

std::shared_ptr<Mp4RepairConfig> Config(int video, int audio, uint32_t idrMax = 1000, uint32_t nonIdrMax = 1000) {
  auto config = std::make_shared<Mp4RepairConfig>();
  config->videoType = static_cast<VideoCodec>(video);
  config->audioType = static_cast<AudioCodec>(audio);
  config->idrMax = idrMax;
  config->nonIdrMax = nonIdrMax;
  return config;
}

struct ScanResult {
  int code = 0;
  std::vector<FrameInfo> video, audio;
  std::vector<int> progress;
  std::vector<std::pair<uint64_t, uint64_t>> skippedRegions;
  Mp4FrameSeparator::SkippedData skipped;
};

// window 0 keeps the separator's own window size; pieces 0 its own choice
// of pieces (none for files this small).
ScanResult Scan(const Bytes& file, std::shared_ptr<Mp4RepairConfig> config, size_t window = 0, unsigned pieces = 0) {
  testing_support::TempDir dir;
  const std::string path = dir.file("damaged.mp4");
  testing_support::WriteFile(path, file);
  Mp4FrameSeparator separator(std::move(config));
  if (window) separator.setWindowSize(window);
  if (pieces) separator.setParallelScan(pieces, 1);
  ScanResult result;
  separator.setFile(path);
  separator.setProgressCallback([&](int percent) { result.progress.push_back(percent); });
  separator.setSkippedRegionCallback([&](uint64_t offset, uint64_t length) {
    result.skippedRegions.push_back({offset, length});
  });
  result.code = separator.scan();
  result.video = separator.getVideoFrames();
  result.audio = separator.getAudioFrames();
  result.skipped = separator.skippedData();
  return result;
}

std::vector<std::pair<uint64_t, uint32_t>> Spans(const std::vector<FrameInfo>& frames) {
  std::vector<std::pair<uint64_t, uint32_t>> spans;
  for (const FrameInfo& f : frames) spans.push_back({f.offset, f.size});
  return spans;
}

TEST(Mp4FrameSeparator, CameraBlockRules) {
  const Bytes gpmf = ByteBuilder()
                         .fourcc("DEVC")
                         .u8(0)
                         .u8(1)
                         .u16(6)
                         .bytes({1, 2, 3, 4, 5, 6})
                         .u16(0)  // 6 bytes + 2 padding
                         .fourcc("DEVC")
                         .u8(0)
                         .u8(4)
                         .u16(1)
                         .u32(7);
  const struct {
    const char* name;
    Bytes bytes;
    uint64_t skip;
  } cases[] = {
      {"P2", {'P', '2', 0, 0}, 96},
      {"P alone", {'P', '3', 0, 0}, 0},
      {"kkad 32", ByteBuilder().u32(0).u32(32).u32(32).fourcc("kkad"), 40},
      {"kkad sizes differ", ByteBuilder().u32(0).u32(32).u32(33).fourcc("kkad"), 0},
      {"kkad 257", ByteBuilder().u32(0).u32(257).u32(257).fourcc("kkad"), 0},
      {"GPRO little-endian length", ByteBuilder().fourcc("GPRO").bytes({0x10, 0x01, 0, 0}), 0x110},
      {"GPRO length 0", ByteBuilder().fourcc("GPRO").u32(0), 0},
      {"GP 0/2", {'G', 'P', 0, 2}, 16},
      {"GP 0/4", {'G', 'P', 0, 4}, 0},
      {"GP 3/1", {'G', 'P', 3, 1}, 152},
      {"GP 5/0", {'G', 'P', 5, 0}, 16},
      {"GP 15/1", {'G', 'P', 15, 1}, 220},
      {"GP 7/0", {'G', 'P', 7, 0}, 0},
      {"DEVC chain", gpmf, 8 + 6},
      {"DEVC chain cut short", Bytes(gpmf.begin(), gpmf.end() - 1), 0},
      {"DEVC compressed", ByteBuilder().fourcc("DEVC").u8('#').u8(1).u16(4).u8('L').u8(4).u16(3), 8 + 12},
  };
  for (const auto& c : cases) {
    const uint64_t skip = Mp4FrameSeparator::parseMett(c.bytes.data(), c.bytes.size())
                              ?: Mp4FrameSeparator::parseKkad(c.bytes.data(), c.bytes.size())
                              ?: Mp4FrameSeparator::ScanGPROBuffer(c.bytes.data(), c.bytes.size())
                              ?: Mp4FrameSeparator::ScanGPBuffer(c.bytes.data(), c.bytes.size())
                              ?: Mp4FrameSeparator::ScanGPMFStream(c.bytes.data(), uint32_t(c.bytes.size()));
    EXPECT_EQ(skip, c.skip) << c.name;
  }
}

TEST(Mp4FrameSeparator, AvcAccessUnitWalk) {
  struct Case {
    const char* name;
    std::vector<Bytes> units;
    uint64_t frameUnits;  // units that form the first frame
    bool valid, key;
  };
  const Case cases[] = {
      {"AUD SPS PPS SEI and two slices, then the next AUD",
       {kAud, kSps, kPps, kSei, Idr(0), Idr(40), kAud, P(0)},
       6,
       true,
       true},
      {"slices of one picture without prefix units", {P(0), P(20), P(40), P(0)}, 3, true, false},
      {"prefix units then a picture, then the next picture", {kSei, Idr(0), P(0)}, 2, true, true},
      {"only parameter sets", {kSps, kPps}, 2, false, false},
      {"end of sequence closes the frame", {P(0), Unit({0x0A}, 1), P(0)}, 2, true, false},
  };
  for (const Case& c : cases) {
    Mp4FrameSeparator separator(Config(1, 0));
    const Bytes stream = Prefixed(c.units);
    const AnalysisResult result = separator.parseAvcStream(stream.data(), stream.size());
    uint64_t expected = 0;
    for (size_t i = 0; i < c.frameUnits; ++i) expected += 4 + c.units[i].size();
    EXPECT_EQ(result.size, expected) << c.name;
    EXPECT_EQ(result.isValid, c.valid) << c.name;
    EXPECT_EQ(result.isKeyFrame, c.key) << c.name;
  }
}

TEST(Mp4FrameSeparator, HevcPictureOfThreeSliceSegmentsIsOneFrame) {
  Mp4FrameSeparator separator(Config(2, 0));
  const std::vector<Bytes> units = {Unit({0x40, 0x01}),   Unit({0x42, 0x01}),   Unit({0x44, 0x01}), HevcSlice(19, true),
                                    HevcSlice(19, false), HevcSlice(19, false), HevcSlice(1, true)};
  const Bytes stream = Prefixed(units);
  const AnalysisResult result = separator.parseHevcStream(stream.data(), stream.size());
  EXPECT_TRUE(result.isValid);
  EXPECT_TRUE(result.isKeyFrame);
  EXPECT_EQ(result.size, stream.size() - 4 - units.back().size());
}

TEST(Mp4FrameSeparator, SizeGateDecidesOnlyWithoutProof) {
  // 0xFF bytes read as no unit: behind a frame they prove nothing.
  const Bytes junk(64, 0xFF);
  const Bytes nextFrame = Prefixed({P(0)});
  const uint32_t slicesOnly = (1u << 1) | (1u << 5);
  const struct {
    const char* name;
    Bytes file;
    uint32_t idrMax, nonIdrMax;
    uint32_t unitTypes;  // the sample's unit types, 0: unknown
    size_t frames;       // found from offset 0 on
  } cases[] = {
      {"key frame of exactly 3 x idrMax, junk behind", Cat({Prefixed({Idr(0, 296)}), junk}), 100, 1, 0, 1},
      {"key frame one byte more, junk behind", Cat({Prefixed({Idr(0, 297)}), junk}), 100, 1, 0, 0},
      {"non-key frame of exactly 3 x nonIdrMax, junk behind", Cat({Prefixed({P(0, 296)}), junk}), 1, 100, 0, 1},
      {"non-key frame one byte more, junk behind", Cat({Prefixed({P(0, 297)}), junk}), 1, 100, 0, 0},
      // A frame whose end is proven is a frame whatever the sample's sizes.
      {"key frame 10 x idrMax, a frame behind", Cat({Prefixed({Idr(0, 1000)}), nextFrame}), 100, 100, 0, 2},
      {"non-key frame 10 x nonIdrMax, ending the file", Prefixed({P(0, 1000)}), 100, 100, 0, 1},
      {"non-key frame of 3 MiB in two slices, a frame behind",
       Cat({Prefixed({P(0, 3 << 19), P(1, 3 << 19)}), nextFrame}), 100, 100, 0, 2},
      {"big frame of the sample's unit types", Cat({Prefixed({Idr(0, 1000)}), nextFrame}), 100, 100, slicesOnly, 2},
      {"big frame with a unit type the sample never shows", Cat({Prefixed({kSei, Idr(0, 1000)}), nextFrame}), 100, 100,
       slicesOnly, 0},
      // The damaged file teaches: after a proven big key frame, one as big
      // passes without proof.
      {"second big key frame, junk behind", Cat({Prefixed({Idr(0, 1000)}), nextFrame, Prefixed({Idr(0, 1000)}), junk}),
       100, 100, 0, 3},
      // Hard limits hold whatever follows.
      {"key frame of 8 MiB, a frame behind", Cat({Prefixed({Idr(0, 4194300), Idr(1, 4194300)}), nextFrame}), 4000000, 1,
       0, 0},
  };
  for (const auto& c : cases) {
    auto config = Config(1, 0, c.idrMax, c.nonIdrMax);
    config->avcUnitTypes = c.unitTypes;
    const ScanResult scan = Scan(c.file, config);
    size_t fromStart = 0;
    for (uint64_t at = 0; fromStart < scan.video.size() && scan.video[fromStart].offset == at; ++fromStart)
      at += scan.video[fromStart].size;
    EXPECT_EQ(fromStart, c.frames) << c.name;
  }
}

// A piece that starts behind the file's first big frame has not learned its
// size: a frame as big with junk behind it, which one walk takes on the
// learned size, must not be lost where the pieces join.
TEST(Mp4FrameSeparator, PiecesSideBySideFindWhatOneWalkLearnedToTake) {
  const Bytes junk(64, 0xFF);
  Bytes file = Cat({Prefixed({Idr(0, 1000)}), Prefixed({P(0)})});
  for (int i = 0; i < 60; ++i) file = Cat({file, Prefixed({P(0)})});
  file = Cat({file, Prefixed({Idr(0, 1000)}), junk});
  for (int i = 0; i < 10; ++i) file = Cat({file, Prefixed({P(0)})});

  const ScanResult one = Scan(file, Config(1, 0, 100, 100), 0, 1);
  ASSERT_EQ(one.video.size(), 73u);  // the second big frame too
  for (unsigned pieces : {2u, 3u}) {
    const ScanResult split = Scan(file, Config(1, 0, 100, 100), 0, pieces);
    EXPECT_EQ(Spans(split.video), Spans(one.video)) << pieces << " pieces";
    EXPECT_EQ(split.skippedRegions, one.skippedRegions) << pieces << " pieces";
    EXPECT_EQ(split.progress.back(), 100) << pieces << " pieces";
  }
}

TEST(Mp4FrameSeparator, HevcFrameLargerThanTheSamplesIsTakenOnProof) {
  // Slice segments naming picture parameter set 0: an IDR (first slice, no
  // output of prior pictures 0, ue 0) and a trailing picture (first, ue 0).
  auto segment = [](int type, size_t size) {
    Bytes unit = {uint8_t(type << 1), 0x01, uint8_t(type >= 16 ? 0xA0 : 0xC0)};
    unit.resize(size, 0x5A);
    return unit;
  };
  const Bytes big = Prefixed({Unit({0x40, 0x01}), Unit({0x42, 0x01}), Unit({0x44, 0x01}), segment(19, 2000)});
  const Bytes next = Prefixed({segment(1, 60)});
  const ScanResult proven = Scan(Cat({big, next}), Config(2, 0, 100, 100));
  ASSERT_EQ(proven.video.size(), 2u);
  EXPECT_EQ(proven.video[0].offset, 0u);
  EXPECT_EQ(proven.video[0].size, big.size());
  // With junk behind it nothing proves it, and the sample's sizes refuse it.
  const ScanResult doubtful = Scan(Cat({big, Bytes(64, 0xFF)}), Config(2, 0, 100, 100));
  EXPECT_TRUE(doubtful.video.empty() || doubtful.video[0].offset != 0);
}

TEST(Mp4FrameSeparator, ScanStartsAfterMdatAndReportsProgress) {
  const Bytes frames = Prefixed({kSps, Idr(0), P(0), P(0)});
  const Bytes file = Cat({Bytes(100, 0xEE), ByteBuilder().u32(0).fourcc("mdat"), frames});
  const ScanResult scan = Scan(file, Config(1, 0));
  ASSERT_EQ(scan.code, 0);
  const uint64_t start = 108;
  EXPECT_EQ(Spans(scan.video), (std::vector<std::pair<uint64_t, uint32_t>>{{start, uint32_t(8 + kSps.size() + 40)},
                                                                           {start + 48 + kSps.size(), 44},
                                                                           {start + 92 + kSps.size(), 44}}));
  EXPECT_EQ(scan.video[0].head, (std::array<uint8_t, 4>{kSps[0], kSps[1], kSps[2], kSps[3]}));
  ASSERT_FALSE(scan.progress.empty());
  EXPECT_EQ(scan.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(scan.progress.begin(), scan.progress.end()));
  EXPECT_EQ(std::adjacent_find(scan.progress.begin(), scan.progress.end()), scan.progress.end());

  // Without "mdat" the scan starts at 0.
  EXPECT_EQ(Scan(frames, Config(1, 0)).video.size(), 3u);
  // Nothing to scan: no frames; an empty file reports nothing.
  const ScanResult empty = Scan({}, Config(1, 0));
  EXPECT_EQ(empty.code, 0);
  EXPECT_TRUE(empty.progress.empty());
  const ScanResult tiny = Scan({0, 0, 0, 1}, Config(1, 0));
  EXPECT_TRUE(tiny.video.empty());
  EXPECT_EQ(tiny.progress, std::vector<int>{100});

  Mp4FrameSeparator separator(Config(1, 0));
  separator.setFile("/nonexistent/damaged.mp4");
  EXPECT_EQ(separator.scan(), -2);
  EXPECT_EQ(separator.setFile(""), -1);
}

TEST(Mp4FrameSeparator, TrailerBlocksAndPcmRuns) {
  const Bytes block = Cat({Bytes{0x04, 0x00, 0x70, 0x41}, Bytes(124, 0x77)});
  Bytes fifty, fiftyOne;
  for (int i = 0; i < 50; ++i) fifty = Cat({fifty, block});
  fiftyOne = Cat({fifty, block});
  const Bytes frame = Prefixed({Idr(0)});
  // 50 blocks are skipped and the next frame is found right behind them.
  EXPECT_EQ(Scan(Cat({frame, fifty, frame}), Config(1, 0)).video.size(), 2u);
  const ScanResult more = Scan(Cat({frame, fiftyOne, frame}), Config(1, 0));
  ASSERT_EQ(more.video.size(), 2u);
  EXPECT_EQ(more.video[1].offset, frame.size() + fiftyOne.size());

  // PCM: a run opens after a video frame and is recorded up to the next one.
  auto pcm = Config(1, 2);
  pcm->pcmChunkSize = 64;
  const Bytes audio(100, 0x00);
  const ScanResult scan = Scan(Cat({frame, audio, frame, audio}), pcm);
  ASSERT_EQ(scan.video.size(), 2u);
  EXPECT_EQ(Spans(scan.audio), (std::vector<std::pair<uint64_t, uint32_t>>{{frame.size(), 100}}));
  // A run that no frame closes is unused.
  EXPECT_EQ(scan.skippedRegions, (std::vector<std::pair<uint64_t, uint64_t>>{{2 * frame.size() + 100, 100}}));
}

TEST(Mp4FrameSeparator, UnusedDataIsSkippedCountedAndNeverEndsTheScan) {
  const Bytes frame = Prefixed({Idr(0)});
  const uint64_t big = 0x1000001;  // more than any bound the scan once had
  // Behind unused data a frame must show a known item behind it.
  const Bytes file = Cat({frame, Bytes(100, 0xFF), frame, frame, Bytes(big, 0xFF), frame, frame, Bytes(50, 0xFF)});
  // The host's terminal is not ours: regions go to the callback only.
  testing::internal::CaptureStdout();
  const ScanResult scan = Scan(file, Config(1, 0));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const uint64_t f = frame.size();
  EXPECT_EQ(Spans(scan.video),
            (std::vector<std::pair<uint64_t, uint32_t>>{
                {0, f}, {f + 100, f}, {2 * f + 100, f}, {3 * f + 100 + big, f}, {4 * f + 100 + big, f}}));
  EXPECT_EQ(scan.skippedRegions,
            (std::vector<std::pair<uint64_t, uint64_t>>{{f, 100}, {3 * f + 100, big}, {5 * f + 100 + big, 50}}));
  EXPECT_EQ(scan.skipped.bytes, 100 + big + 50);
  EXPECT_EQ(scan.skipped.regions, 3u);
  EXPECT_EQ(scan.progress.back(), 100);

  // The index box behind the media data ends a region and is not counted.
  const Bytes index = ByteBuilder().u32(16).fourcc("moov").u32(8).fourcc("free");
  const ScanResult beforeIndex = Scan(Cat({frame, frame, Bytes(30, 0xFF), index}), Config(1, 0));
  EXPECT_EQ(beforeIndex.skippedRegions, (std::vector<std::pair<uint64_t, uint64_t>>{{2 * f, 30}}));

  // Intact data skips nothing.
  const ScanResult clean = Scan(Cat({frame, frame}), Config(1, 0));
  EXPECT_EQ(clean.skipped.bytes, 0u);
  EXPECT_EQ(clean.skipped.regions, 0u);
  EXPECT_TRUE(clean.skippedRegions.empty());
}

TEST(Mp4FrameSeparator, DebugDumpGoesToTheGivenStreamOnly) {
  testing_support::TempDir dir;
  const std::string path = dir.file("damaged.mp4");
  testing_support::WriteFile(path, Prefixed({Idr(0), P(0)}));
  Mp4FrameSeparator separator(Config(1, 0));
  separator.setFile(path);
  ASSERT_EQ(separator.scan(), 0);
  char text[512] = {};
  std::FILE* out = fmemopen(text, sizeof text - 1, "w");
  ASSERT_NE(out, nullptr);
  testing::internal::CaptureStdout();
  separator.printDebugInfo(out);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::fclose(out);
  EXPECT_STREQ(text,
               "Video Frames\n"
               "H264 at          0 Size       44 Hex [65 88 80 5a]\n"
               "H264 at         44 Size       44 Hex [41 9a 5a 5a]\n"
               "Audio Frames\n");
}

// A unit whose length field claims more than the window holds, with its
// slice header cut by the window's end: the picture parameter set check
// must read only what is held (ASan sees a read past the window otherwise).
// The scan then refills and goes on to the frame behind.
TEST(Mp4FrameSeparator, UnitCutByTheWindowEndIsReadOnlyAsFarAsHeld) {
  constexpr size_t kWindow = 1024;
  const struct {
    const char* name;
    VideoCodec videoType;
    Bytes cutUnit;  // length 256, header, then zero bits: first_mb_in_slice or the id runs on
    Bytes frame;
  } cases[] = {
      {"H.264", VideoCodec::kAvc, {0x00, 0x00, 0x01, 0x00, 0x41, 0x00}, Prefixed({Idr(0)})},
      {"H.265", VideoCodec::kHevc, {0x00, 0x00, 0x01, 0x00, 0x02, 0x01, 0x00}, Prefixed({HevcSlice(19, true)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = Config(static_cast<int>(c.videoType), 0);
    // A record with parameter set 0, so that slices are checked against it.
    if (c.videoType == VideoCodec::kAvc) {
      config->avcConfig = std::make_shared<media::mp4::AVCDecoderConfigurationRecord>();
      config->avcConfig->pictureParameterSets = {{0x68, 0xCE, 0x38, 0x80}};
    } else {
      config->hevcConfig = std::make_shared<media::mp4::HEVCDecoderConfigurationRecord>();
      config->hevcConfig->arrays = {{0x22, {{0x44, 0x01, 0xC1, 0x72}}}};
      config->hevcConfig->lengthSizeMinusOne = 3;  // the frames' 4-byte lengths
    }
    // The cut unit fills the window's last bytes; the frame lies beyond its claim.
    const Bytes file = Cat({Bytes(kWindow - c.cutUnit.size(), 0x00), c.cutUnit, Bytes(300, 0x00), c.frame});
    const ScanResult scan = Scan(file, config, kWindow);
    EXPECT_EQ(scan.code, 0);
    EXPECT_EQ(Spans(scan.video),
              (std::vector<std::pair<uint64_t, uint32_t>>{{file.size() - c.frame.size(), uint32_t(c.frame.size())}}));
  }
}

// Units stored with length fields of the size the record gives, and units
// that ride behind a picture's slices (Dolby Vision metadata: H.264
// unspecified type 28, H.265 type 62) where the sample's frames hold them.
TEST(Mp4FrameSeparator, LengthFieldSizesAndUnitsBehindTheSlices) {
  auto withLengths = [](const std::vector<Bytes>& units, int lengthSize) {
    ByteBuilder b;
    for (const Bytes& u : units) {
      if (lengthSize == 1) b.u8(uint32_t(u.size()));
      if (lengthSize == 2) b.u16(uint32_t(u.size()));
      if (lengthSize == 4) b.u32(uint32_t(u.size()));
      b.bytes(u);
    }
    return Bytes(b);
  };
  const Bytes avcMetadata = Unit({0x1C, 0x19, 0x08}, 30);
  const Bytes hevcMetadata = Unit({0x7C, 0x01, 0x19}, 30);
  for (const int lengthSize : {1, 2, 4}) {
    for (const bool hevc : {false, true}) {
      for (const bool sampleHoldsMetadata : {true, false}) {
        SCOPED_TRACE(std::to_string(lengthSize) + (hevc ? "-byte H.265" : "-byte H.264") +
                     (sampleHoldsMetadata ? "" : ", metadata the sample never showed"));
        auto config = Config(hevc ? 2 : 1, 0);
        if (hevc) {
          config->hevcConfig = std::make_shared<media::mp4::HEVCDecoderConfigurationRecord>();
          config->hevcConfig->lengthSizeMinusOne = uint8_t(lengthSize - 1);
          config->hevcUnitTypes = uint64_t{1} << 19 | uint64_t{1} << 1 | uint64_t{sampleHoldsMetadata} << 62;
        } else {
          config->avcConfig = std::make_shared<media::mp4::AVCDecoderConfigurationRecord>();
          config->avcConfig->lengthSize = uint8_t(lengthSize);
          config->avcUnitTypes = 1u << 5 | 1u << 1 | uint32_t{sampleHoldsMetadata} << 28;
        }
        const std::vector<Bytes> key = {hevc ? HevcSlice(19, true) : Idr(), hevc ? hevcMetadata : avcMetadata};
        const std::vector<Bytes> other = {hevc ? HevcSlice(1, true) : P(), hevc ? hevcMetadata : avcMetadata};
        const Bytes first = withLengths(key, lengthSize);
        const Bytes second = withLengths(other, lengthSize);
        const ScanResult scan = Scan(Cat({first, second, first}), config);
        const auto a = uint32_t(first.size());
        const auto b = uint32_t(second.size());
        if (sampleHoldsMetadata) {
          EXPECT_EQ(Spans(scan.video), (std::vector<std::pair<uint64_t, uint32_t>>{{0, a}, {a, b}, {a + b, a}}));
        } else {
          // A frame ends at its slice: the unit the sample never showed is
          // part of no frame (a frame behind it may wait for proof).
          const uint32_t unit = uint32_t(lengthSize + avcMetadata.size());
          const std::vector<std::pair<uint64_t, uint32_t>> slicesOnly = {{0, a - unit}, {a, b - unit}, {a + b, a - unit}};
          ASSERT_FALSE(scan.video.empty());
          EXPECT_EQ(Spans(scan.video).front(), slicesOnly.front());
          for (const auto& span : Spans(scan.video))
            EXPECT_NE(std::find(slicesOnly.begin(), slicesOnly.end(), span), slicesOnly.end()) << span.first;
        }
      }
    }
  }
}

// A camera block whose length reaches 2 MiB past the end of a small file
// (ten thousand times its size): progress is the end, 100, never more.
TEST(Mp4FrameSeparator, SkipPastTheEndReportsAtMostHundred) {
  const Bytes frame = Prefixed({Idr(0)});
  const Bytes gpro = ByteBuilder().fourcc("GPRO").bytes({0x00, 0x00, 0x20, 0x00}).u32(0);
  const ScanResult scan = Scan(Cat({frame, gpro, Bytes(64, 0xFF)}), Config(1, 0));
  EXPECT_EQ(scan.video.size(), 1u);
  ASSERT_FALSE(scan.progress.empty());
  EXPECT_EQ(scan.progress.back(), 100);
  EXPECT_LE(*std::max_element(scan.progress.begin(), scan.progress.end()), 100);
}

// Also with the file walked in pieces side by side: every piece holds while
// paused, and a stop ends them all.
TEST(Mp4FrameSeparator, PauseResumeAndStop) {
  testing_support::TempDir dir;
  const std::string path = dir.file("junk.mp4");
  testing_support::WriteFile(path, Bytes(0x800000, 0xFF));
  for (unsigned pieces : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << pieces << " pieces");
    Mp4FrameSeparator separator(Config(1, 0));
    separator.setParallelScan(pieces, 1);
    separator.setFile(path);
    std::atomic<int> last{0};
    separator.setProgressCallback([&](int percent) { last = percent; });
    separator.pause();
    std::thread scanner([&] { EXPECT_EQ(separator.scan(), 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(last.load(), 0);  // held at the first step
    separator.resume();
    separator.pause();  // pause again: the scan blocks once more
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int held = last.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(last.load(), held);
    EXPECT_LT(held, 100);
    separator.stop();  // wakes the paused scan, which ends
    scanner.join();
    EXPECT_EQ(last.load(), 100);
    EXPECT_TRUE(separator.interrupted());
  }
}

}  // namespace
