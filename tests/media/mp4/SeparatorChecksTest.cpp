// The extra checks that keep other data from passing as a video frame: the
// picture parameter set a slice names, and bytes that read as PCM sound.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mp4/ParameterSetIds.h"
#include "mp4/PcmLikeness.h"
#include "support/MediaTracks.h"
#include "support/TestSupport.h"

namespace media::mp4 {
namespace {

using namespace testing_support;

TEST(ParameterSetIds, SliceNamesItsPictureParameterSet) {
  const struct {
    const char* name;
    bool hevc;
    std::vector<uint8_t> unit;
    std::optional<int> id;
  } cases[] = {
      // first_mb_in_slice 0, slice_type 0, pic_parameter_set_id 1 ('1' '1' '010')
      {"H.264 P slice", false, {0x41, 0xD0, 0x00}, 1},
      {"H.264 IDR slice, id 0", false, {0x65, 0xE0}, 0},
      {"H.264 slice_type out of range", false, {0x41, 0x86, 0x00}, std::nullopt},  // slice_type 11
      {"H.264 SEI is no slice", false, {0x06, 0x05, 0x10}, std::nullopt},
      // first_slice_segment_in_pic_flag 1, slice_pic_parameter_set_id 2 ('011')
      {"H.265 TRAIL_R slice", true, {0x02, 0x01, 0xB0}, 2},
      // IDR_W_RADL: the no_output_of_prior_pics_flag comes before the id
      {"H.265 IDR slice", true, {0x26, 0x01, 0xA0}, 0},
      {"H.265 VPS is no slice", true, {0x40, 0x01, 0x0C}, std::nullopt},
      {"header only", false, {0x41}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SlicePpsId(c.hevc, c.unit.data(), static_cast<int64_t>(c.unit.size())), c.id);
  }
}

TEST(ParameterSetIds, EveryFrameOfAnEncodedClipNamesASetOfItsRecord) {
  TempDir dir;
  for (const bool hevc : {false, true}) {
    SCOPED_TRACE(hevc ? "h265" : "h264");
    const std::string path = dir.file(hevc ? "clip265.mp4" : "clip264.mp4");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "1"};
    if (hevc) {
      args.insert(args.end(), {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"});
    } else {
      args.insert(args.end(), {"-c:v", "libx264"});
    }
    args.push_back(path);
    ASSERT_NO_FATAL_FAILURE(MakeMedia(args));
    const MediaTrack track = ReadVideoTrack(path);
    Mp4RepairConfig config;
    if (hevc) {
      config.videoType = VideoCodec::kHevc;
      config.hevcConfig = std::make_shared<HEVCDecoderConfigurationRecord>();
      ASSERT_TRUE(config.hevcConfig->Parse(track.extradata.data(), track.extradata.size()));
    } else {
      config.videoType = VideoCodec::kAvc;
      config.avcConfig = std::make_shared<AVCDecoderConfigurationRecord>();
      ASSERT_TRUE(config.avcConfig->Parse(track.extradata.data(), track.extradata.size()));
    }
    // The ids of the picture parameter sets the record itself carries; a slice naming any other id
    // would not belong to this stream.
    const std::set<int> ids = PpsIdsOf(config);
    ASSERT_FALSE(ids.empty());
    const std::vector<uint8_t> file = ReadFile(path);
    int slices = 0;
    for (const TrackSample& sample : track.samples) {
      const std::vector<uint8_t> bytes = SampleBytes(file, sample);
      // Every unit of the frame (4-byte lengths): its slices name a known set.
      for (size_t at = 0; at + 4 < bytes.size();) {
        const size_t length =
            size_t{bytes[at]} << 24 | size_t{bytes[at + 1]} << 16 | size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        ASSERT_LE(at + 4 + length, bytes.size());
        // Units that are not slices give no id and are skipped; every slice's id must be one of
        // the record's.
        if (const auto id = SlicePpsId(hevc, bytes.data() + at + 4, static_cast<int64_t>(length))) {
          EXPECT_EQ(ids.count(*id), 1u) << "pps " << *id;
          ++slices;
        }
        at += 4 + length;
      }
    }
    // Every sample must hold at least one slice.
    EXPECT_GE(slices, static_cast<int>(track.samples.size()));
  }
}

std::vector<uint8_t> Sine(double hertz, double amplitude, int channels, bool bigEndian, int frames) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < frames; ++i) {
    // Samples at a 44100 Hz rate, cut to int16; with amplitude 3000 the values stay within ±3000.
    const auto value = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hertz * i / 44100));
    for (int c = 0; c < channels; ++c) {
      // Going through uint16 keeps the two's-complement bit pattern, so a negative value splits
      // into the right high and low bytes.
      const auto u = static_cast<uint16_t>(value);
      bytes.push_back(static_cast<uint8_t>(bigEndian ? u >> 8 : u & 0xFF));
      bytes.push_back(static_cast<uint8_t>(bigEndian ? u & 0xFF : u >> 8));
    }
  }
  return bytes;
}

TEST(PcmLikeness, SoundReadsAsPcmAndCodedVideoDoesNot) {
  WavConfig stereoBe;
  stereoBe.channels = 2;
  stereoBe.bitsPerSample = 16;
  stereoBe.bigEndian = true;
  WavConfig monoLe;
  monoLe.channels = 1;
  monoLe.bitsPerSample = 16;

  // 64 stereo 16-bit frames make 256 bytes of a quiet big-endian tone.
  const auto quiet = Sine(440, 3000, 2, true, 64);
  EXPECT_TRUE(LooksLikePcm(quiet.data(), quiet.size(), stereoBe));
  // All-zero bytes, that is silence, must read as PCM.
  const auto silence = std::vector<uint8_t>(512, 0);
  EXPECT_TRUE(LooksLikePcm(silence.data(), silence.size(), monoLe));
  const auto le = Sine(200, 20000, 1, false, 64);
  EXPECT_TRUE(LooksLikePcm(le.data(), le.size(), monoLe));
  // The same tone cut to 16 bytes must be rejected as too short to judge.
  EXPECT_FALSE(LooksLikePcm(quiet.data(), 16, stereoBe)) << "too few bytes to tell";

  // A fixed seed gives the same noise bytes on every run.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(512);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  EXPECT_FALSE(LooksLikePcm(noise.data(), noise.size(), stereoBe));
  EXPECT_FALSE(LooksLikePcm(noise.data(), noise.size(), monoLe));

  // No frame of an encoded clip reads as sound, in either byte order.
  TempDir dir;
  const std::string path = dir.file("clip.mp4");
  ASSERT_NO_FATAL_FAILURE(MakeMedia(
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "libx264", "-bf", "0", path}));
  const MediaTrack track = ReadVideoTrack(path);
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_FALSE(track.samples.empty());
  for (const TrackSample& sample : track.samples) {
    const std::vector<uint8_t> bytes = SampleBytes(file, sample);
    // Each frame is tried against both layouts, stereo big-endian and mono little-endian, and
    // neither may accept it.
    EXPECT_FALSE(LooksLikePcm(bytes.data(), bytes.size(), stereoBe)) << "frame at " << sample.pos;
    EXPECT_FALSE(LooksLikePcm(bytes.data(), bytes.size(), monoLe)) << "frame at " << sample.pos;
  }
}

}  // namespace
}  // namespace media::mp4
