// Cameras that record linear PCM in MOV: sound has no frame structure, so
// only the sample's chunk layout tells it from the frames around it, and
// sound bytes of every kind must not pass for frames. Each case separates
// damaged copies and compares with where the original's index puts every
// frame and every sound chunk.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "mp4/Mp4FrameSeparator.h"
#include "support/PacketProbe.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

using namespace testing_support;
using media::mp4::Mp4FrameSeparator;

namespace {

struct SoundCase {
  const char* name;
  bool hevc;
  // A lavfi audio source; the clip gets its channels and sample format from
  // the other fields.
  const char* sound;
  int channels;
  const char* pcmCodec;  // pcm_s16le (sowt), pcm_s16be (twos), pcm_s24le / pcm_s24be (in24)
};

void PrintTo(const SoundCase& value, std::ostream* os) {
  *os << value.name;
}

constexpr const char* kSilence = "aevalsrc=exprs=0:s=48000";
constexpr const char* kTone = "sine=frequency=440:sample_rate=48000";
// A beeping tone under white noise: neighbouring samples jump about as in coded video.
constexpr const char* kToneWithNoise =
    "aevalsrc=exprs='0.4*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.25)+0.3*(2*random(0)-1)':s=48000";
// Twice full scale: most samples clip to the extremes.
constexpr const char* kClippedNoise = "aevalsrc=exprs='2*(2*random(0)-1)':s=48000";
// Synthesised speech (ffmpeg's own synthesiser), at the camera's rate.
constexpr const char* kSpeech =
    "flite=text='Testing one two three, the quick brown fox jumps over the lazy dog.',aresample=48000";

std::string MakeClip(const TempDir& dir, const SoundCase& setup, const std::string& name, int seconds) {
  const std::string path = dir.file(name + ".mov");
  std::vector<std::string> args = {
      "-f", "lavfi",     "-i", "testsrc2=size=320x240:rate=25", "-f",  "lavfi",
      "-i", setup.sound, "-t", std::to_string(seconds),         "-ac", std::to_string(setup.channels)};
  if (setup.hevc) {
    args.insert(args.end(), {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error:keyint=25",
                             "-tag:v", "hvc1"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-g", "25"});
  }
  args.insert(args.end(), {"-c:a", setup.pcmCodec, "-shortest", path});
  MakeMedia(args);
  return path;
}

struct Damage {
  const char* name;
  // Damages the copy; returns the intact part of the media data.
  ByteRange (*apply)(const std::string& path, ByteRange mdat);
};

const Damage kDamages[] = {
    {"power cut",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t cut = mdat.begin + (mdat.end - mdat.begin) * 4 / 5;
       TruncateTo(path, int64_t(cut));
       return ByteRange{mdat.begin + 8, cut};
     }},
    {"head wiped",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t wiped = mdat.begin + 8 + 20000;
       ZeroRange(path, 0, int64_t(wiped));
       return ByteRange{wiped, mdat.end};
     }},
};

// Truth chunks lying wholly in the intact range: a cut chunk is no whole one.
std::vector<ByteRange> Inside(const std::vector<ByteRange>& items, ByteRange intact) {
  std::vector<ByteRange> kept;
  for (const ByteRange& item : items)
    if (item.begin >= intact.begin && item.end <= intact.end) kept.push_back(item);
  return kept;
}

class PcmSoundSeparation : public ::testing::TestWithParam<SoundCase> {};

TEST_P(PcmSoundSeparation, EveryFrameAndEveryWholeChunkComesBack) {
  const SoundCase& setup = GetParam();
  TempDir dir;
  const std::string sample = MakeClip(dir, setup, "sample", 2);
  const std::string original = MakeClip(dir, setup, "original", 3);
  const auto config = ConfigFromSample(sample);
  ASSERT_NE(config, nullptr);
  ASSERT_EQ(config->audioType, media::mp4::AudioCodec::kPcm);
  ASSERT_NE(config->wavConfig, nullptr);
  const std::string codec = setup.pcmCodec;
  EXPECT_EQ(config->wavConfig->channels, setup.channels);
  EXPECT_EQ(config->wavConfig->bitsPerSample, codec.find("24") != std::string::npos ? 24 : 16);
  EXPECT_EQ(config->wavConfig->bigEndian, codec.ends_with("be"));
  EXPECT_FALSE(config->wavConfig->chunkSizes.empty());

  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);
  const int videoStream = ProbeStreamIndex(original, "video");
  std::vector<ByteRange> frames;
  for (const ProbedPacket& p : ProbePackets(original))
    if (p.stream == videoStream) frames.push_back({p.pos, p.pos + p.size});
  const std::vector<ByteRange> chunks = PcmChunksOf(original);
  ASSERT_GT(frames.size(), 60u);
  ASSERT_GT(chunks.size(), 30u);

  for (const Damage& damage : kDamages) {
    const std::string damaged = dir.file("damaged.mov");
    CopyFile(original, damaged);
    const ByteRange intact = damage.apply(damaged, mdat);
    const uint64_t damagedSize = uint64_t(FileSize(damaged));

    Mp4FrameSeparator separator(config);
    ASSERT_EQ(separator.setFile(damaged), 0);
    ASSERT_EQ(separator.scan(), 0);
    const StreamMatch video = CompareFrames(separator.getVideoFrames(), frames, {intact}, damagedSize);
    const StreamMatch sound = CompareFrames(separator.getAudioFrames(), Inside(chunks, intact), {intact}, damagedSize);
    const std::string label = std::string(setup.name) + ", " + damage.name;
    for (const FrameInfo& f : video.inventedFrames)
      std::printf("  invented frame %llu +%u\n", (unsigned long long)f.offset, f.size);
    for (const FrameInfo& f : sound.inventedFrames)
      std::printf("  invented chunk %llu +%u\n", (unsigned long long)f.offset, f.size);
    std::printf("[ pcm ] %-36s video %zu/%zu, invented %zu | chunks %zu/%zu, invented %zu\n", label.c_str(),
                video.matched, video.surviving, video.invented, sound.matched, sound.surviving, sound.invented);
    EXPECT_GE(video.share(), 0.995) << label;
    EXPECT_EQ(video.invented, 0u) << label;
    EXPECT_EQ(sound.matched, sound.surviving) << label;
    EXPECT_EQ(sound.invented, 0u) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, PcmSoundSeparation,
    ::testing::Values(SoundCase{"h264_silence_stereo_s16le", false, kSilence, 2, "pcm_s16le"},
                      SoundCase{"h264_tone_mono_s16be", false, kTone, 1, "pcm_s16be"},
                      SoundCase{"h264_tone_noise_stereo_s16le", false, kToneWithNoise, 2, "pcm_s16le"},
                      SoundCase{"h264_tone_noise_mono_s24le", false, kToneWithNoise, 1, "pcm_s24le"},
                      SoundCase{"h264_clipped_noise_stereo_s24be", false, kClippedNoise, 2, "pcm_s24be"},
                      SoundCase{"h264_clipped_noise_mono_s16le", false, kClippedNoise, 1, "pcm_s16le"},
                      SoundCase{"h264_speech_mono_s16be", false, kSpeech, 1, "pcm_s16be"},
                      SoundCase{"h265_silence_mono_s24le", true, kSilence, 1, "pcm_s24le"},
                      SoundCase{"h265_tone_stereo_s24be", true, kTone, 2, "pcm_s24be"},
                      SoundCase{"h265_tone_noise_stereo_s16be", true, kToneWithNoise, 2, "pcm_s16be"},
                      SoundCase{"h265_clipped_noise_stereo_s16le", true, kClippedNoise, 2, "pcm_s16le"},
                      SoundCase{"h265_speech_stereo_s24le", true, kSpeech, 2, "pcm_s24le"}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

}  // namespace
