// Separation of damaged encoder output, checked against where ffprobe finds
// every packet of the healthy original.
#include <gtest/gtest.h>

#include <ostream>

#include "mp4/Mp4FrameSeparator.h"
#include "support/PacketProbe.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

using namespace testing_support;
using media::mp4::Mp4FrameSeparator;

namespace {

// One encoder configuration to test. Its codec arguments go after the two generated inputs and the
// duration. pcm picks the audio ground truth: chunks from PcmChunksOf instead of the probed audio
// packets.
struct EncoderSetup {
  const char* name;
  const char* extension;
  std::vector<std::string> codec;
  bool pcm;
};

// How the case reads in test names and failure messages.
void PrintTo(const EncoderSetup& value, std::ostream* os) {
  *os << value.name;
}

// A damage applied to a fresh copy of the original. The returned ranges tell CompareFrames which
// ground-truth frames could still be found.
struct Damage {
  const char* name;
  // Damages the copy and returns the intact ranges of the media data.
  std::vector<ByteRange> (*apply)(const std::string& path, ByteRange mdat);
};

const Damage kDamages[] = {
    {"moov cut off",
     [](const std::string& path, ByteRange mdat) {
       // Keeps the first four fifths of the media data and drops everything after it, including
       // any index box behind it. For example, mdat at 1000..11000 gives cut = 1000 + 10000 * 4 /
       // 5 = 9000, so the intact range is 1008..9000.
       const uint64_t cut = mdat.begin + (mdat.end - mdat.begin) * 4 / 5;
       TruncateTo(path, int64_t(cut));
       // The + 8 leaves out the mdat box's 8-byte size-and-type header, which holds no frame
       // bytes.
       return std::vector<ByteRange>{{mdat.begin + 8, cut}};
     }},
    {"header zeroed",
     [](const std::string& path, ByteRange mdat) {
       // Zeroes everything from the file start through the mdat header plus 4096 bytes of media.
       // Any boxes in front of the media data are lost with it. For example, mdat.begin = 40 gives
       // zeroed = 4144.
       const uint64_t zeroed = mdat.begin + 8 + 4096;
       ZeroRange(path, 0, int64_t(zeroed));
       return std::vector<ByteRange>{{zeroed, mdat.end}};
     }},
    {"garbage in the media data",
     [](const std::string& path, ByteRange mdat) {
       // The garbage starts a third of the way into the media data. Indexing bytes[i] requires the
       // file to reach from + 65536, which the 12-second original is relied on to do.
       const uint64_t from = mdat.begin + (mdat.end - mdat.begin) / 3;
       const uint64_t length = 65536;
       std::vector<uint8_t> bytes = ReadFile(path);
       // A linear congruential generator with a fixed seed writes the same garbage on every run,
       // so results repeat. Each byte is the top byte of the state.
       uint32_t state = 12345;
       for (uint64_t i = from; i < from + length; ++i) {
         state = state * 1664525u + 1013904223u;
         bytes[i] = uint8_t(state >> 24);
       }
       WriteFile(path, bytes);
       // Frames on either side of the garbage survive. Frames that overlap it are judged by
       // CompareFrames against these two ranges.
       return std::vector<ByteRange>{{mdat.begin + 8, from}, {from + length, mdat.end}};
     }},
};

class SeparatorGroundTruth : public ::testing::TestWithParam<EncoderSetup> {};

// Builds a clip from an ffmpeg-style argument list: the given lavfi video source plus a 440 Hz
// sine at 48 kHz in two channels, lasting `seconds`. The encoder arguments come next and the
// output path comes last.
std::string Make(const TempDir& dir, const EncoderSetup& setup, const std::string& name, int seconds,
                 const char* source) {
  const std::string path = dir.file(name + "." + setup.extension);
  std::vector<std::string> args = {"-f",  "lavfi", "-i", source,
                                   "-f",  "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                   "-ac", "2",     "-t", std::to_string(seconds)};
  args.insert(args.end(), setup.codec.begin(), setup.codec.end());
  args.push_back(path);
  MakeMedia(args);
  return path;
}

TEST_P(SeparatorGroundTruth, FindsSurvivingFramesExactly) {
  const EncoderSetup& setup = GetParam();
  TempDir dir;
  // The short sample and the long original use the same encoder. The separator learns its config
  // from the sample only, never from the original it is checked against.
  const std::string sample = Make(dir, setup, "sample", 3, "testsrc2=size=320x240:rate=25");
  const std::string original = Make(dir, setup, "original", 12, "testsrc2=size=320x240:rate=25");
  const auto config = ConfigFromSample(sample);
  ASSERT_NE(config, nullptr);
  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);

  // Ground truth is the byte span of every packet ffprobe reports in the healthy original. Any
  // packet not in the video stream counts as audio.
  const int videoStream = ProbeStreamIndex(original, "video");
  std::vector<ByteRange> videoTruth, audioTruth;
  for (const ProbedPacket& p : ProbePackets(original)) {
    (p.stream == videoStream ? videoTruth : audioTruth).push_back({p.pos, p.pos + p.size});
  }
  // 12 seconds at 25 frames per second gives 300 video packets. Fewer than 250 means the probe or
  // the encode went wrong.
  ASSERT_GT(videoTruth.size(), 250u);

  for (const Damage& damage : kDamages) {
    const std::string damaged = dir.file(std::string("damaged.") + setup.extension);
    // Each damage starts from a fresh copy at the same path, so damages never build on each other.
    CopyFile(original, damaged);
    const std::vector<ByteRange> intact = damage.apply(damaged, mdat);

    // A new separator for each damage, sharing the one config.
    Mp4FrameSeparator separator(config);
    ASSERT_EQ(separator.setFile(damaged), 0);
    ASSERT_EQ(separator.scan(), 0);
    const uint64_t damagedSize = uint64_t(FileSize(damaged));
    const StreamMatch video = CompareFrames(separator.getVideoFrames(), videoTruth, intact, damagedSize);
    const StreamMatch audio =
        CompareFrames(separator.getAudioFrames(), setup.pcm ? PcmChunksOf(original) : audioTruth, intact, damagedSize);
    // Invented frames are printed with their offset and size so a failure can be traced to bytes.
    for (const FrameInfo& f : video.inventedFrames)
      std::printf("  invented video %llu +%u\n", (unsigned long long)f.offset, f.size);
    for (const FrameInfo& f : audio.inventedFrames)
      std::printf("  invented audio %llu +%u\n", (unsigned long long)f.offset, f.size);
    const std::string label = std::string(setup.name) + ", " + damage.name;
    std::printf(
        "[ separation ] %-40s video %zu/%zu (%.2f%%) +%zu fragments, invented %zu | audio %zu/%zu (%.2f%%) +%zu "
        "fragments, invented %zu\n",
        label.c_str(), video.matched, video.surviving, 100 * video.share(), video.fragments, video.invented,
        audio.matched, audio.surviving, 100 * audio.share(), audio.fragments, audio.invented);
    // Video must recover at least 99.5 % of surviving frames and audio 99 %. Neither may report a
    // frame that is absent from the ground truth.
    EXPECT_GE(video.share(), 0.995) << label;
    EXPECT_EQ(video.invented, 0u) << label;
    EXPECT_GE(audio.share(), 0.99) << label;
    EXPECT_EQ(audio.invented, 0u) << label;
  }
}

// -g 50 puts a key frame every 50 frames, which is every 2 seconds at 25 frames per second.
const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "veryfast", "-g", "50"};

// base is taken by value, so appending never changes the shared kX264.
std::vector<std::string> With(std::vector<std::string> base, std::initializer_list<std::string> more) {
  base.insert(base.end(), more);
  return base;
}

// The test name is the setup's name. The H.265 and PCM cases write .mov with the hvc1 tag or raw
// pcm_s16le audio; only the PCM case sets pcm.
INSTANTIATE_TEST_SUITE_P(
    Encoders, SeparatorGroundTruth,
    ::testing::Values(EncoderSetup{"h264_aac", "mp4", With(kX264, {"-c:a", "aac"}), false},
                      EncoderSetup{"h264_aac_no_bframes", "mp4", With(kX264, {"-bf", "0", "-c:a", "aac"}), false},
                      EncoderSetup{"h264_aac_4_slices", "mp4", With(kX264, {"-x264-params", "slices=4", "-c:a", "aac"}),
                                   false},
                      EncoderSetup{"h265_aac_hvc1",
                                   "mov",
                                   {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                                    "log-level=error:keyint=50", "-tag:v", "hvc1", "-c:a", "aac"},
                                   false},
                      EncoderSetup{"h264_pcm_sowt", "mov", With(kX264, {"-c:a", "pcm_s16le"}), true}),
    [](const ::testing::TestParamInfo<EncoderSetup>& info) { return std::string(info.param.name); });

}  // namespace
