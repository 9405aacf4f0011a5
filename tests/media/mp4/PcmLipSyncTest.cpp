// Sound and picture stay together behind a gap. A damaged copy (foreign
// bytes spliced into the middle, or its head wiped) is separated; every
// recovered frame and sound piece gets the place it plays at in the saved
// file (frames back to back, sound as written) and is compared with the
// place it had in the original: the sound's shift minus the shift of the
// frame on screen is how far out of step they play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>

#include "mp4/Mp4FrameDurations.h"
#include "mp4/Mp4FrameSeparator.h"
#include "mp4/PcmTimeline.h"
#include "support/PacketProbe.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

using namespace testing_support;
using media::mp4::Mp4FrameSeparator;
using media::mp4::Mp4RepairConfig;

namespace {

struct LipSyncCase {
  const char* name;
  bool hevc;
};

void PrintTo(const LipSyncCase& value, std::ostream* os) {
  *os << value.name;
}

std::string MakeClip(const TempDir& dir, bool hevc, const std::string& name, int seconds) {
  const std::string path = dir.file(name + ".mov");
  std::vector<std::string> args = {
      "-f",  "lavfi",
      "-i",  "testsrc2=size=320x240:rate=25",
      "-f",  "lavfi",
      "-i",  "aevalsrc=exprs='0.4*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.25)+0.2*(2*random(0)-1)':s=48000",
      "-t",  std::to_string(seconds),
      "-ac", "2"};
  if (hevc) {
    args.insert(args.end(), {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error:keyint=25",
                             "-tag:v", "hvc1"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-g", "25"});
  }
  args.insert(args.end(), {"-c:a", "pcm_s16le", path});
  MakeMedia(args);
  return path;
}

// Where the original holds what the damaged copy holds at an offset.
struct OffsetMap {
  uint64_t from = UINT64_MAX;  // damaged offsets from here on
  uint64_t by = 0;             // lie this much further on; the by bytes in front are foreign
  bool foreign(uint64_t offset) const { return offset < from && offset + by >= from; }
  uint64_t original(uint64_t offset) const { return offset >= from ? offset - by : offset; }
};

struct Damage {
  const char* name;
  OffsetMap (*apply)(const std::string& path, ByteRange mdat);
};

const Damage kDamages[] = {
    {"foreign bytes spliced in",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t at = mdat.begin + (mdat.end - mdat.begin) / 2;
       const size_t length = 300000;
       std::vector<uint8_t> bytes = ReadFile(path);
       std::vector<uint8_t> foreign(length);
       std::mt19937 random(11);
       for (uint8_t& b : foreign) b = static_cast<uint8_t>(random());
       bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), foreign.begin(), foreign.end());
       WriteFile(path, bytes);
       return OffsetMap{at + length, length};
     }},
    {"head wiped",
     [](const std::string& path, ByteRange mdat) {
       ZeroRange(path, 0, int64_t(mdat.begin + (mdat.end - mdat.begin) / 4));
       return OffsetMap{};
     }},
};

// How far the sound is out of step with the picture in a saved timeline:
// each recovered sound piece against the frame on screen when it starts,
// both measured as shifts from where they were in the original. The worst
// per second of output goes into perSecond.
double WorstOffset(const Mp4RepairConfig& config, const std::vector<FrameInfo>& video,
                   const std::vector<FrameInfo>& sound, uint64_t silenceOffset, const OffsetMap& map,
                   const std::map<uint64_t, double>& frameTimes, const std::vector<ByteRange>& chunks,
                   std::string* perSecond) {
  const double frameSeconds = media::mp4::VideoFrameSeconds(config);
  const media::mp4::WavConfig& wav = *config.wavConfig;
  const double byteRate = double(wav.sampleRate) * wav.channels * wav.bitsPerSample / 8;
  std::vector<double> frameShifts;  // by output frame index; NAN for a frame the original lacks
  for (const FrameInfo& frame : video) {
    const auto original = map.foreign(frame.offset) ? frameTimes.end() : frameTimes.find(map.original(frame.offset));
    frameShifts.push_back(original == frameTimes.end() ? NAN
                                                       : double(frameShifts.size()) * frameSeconds - original->second);
  }
  std::map<int, double> worstPerSecond;
  uint64_t written = 0;
  for (const FrameInfo& piece : sound) {
    const double out = double(written) / byteRate;
    written += piece.size;
    const size_t onScreen = size_t(out / frameSeconds);
    if (piece.offset == silenceOffset || map.foreign(piece.offset) || onScreen >= frameShifts.size() ||
        std::isnan(frameShifts[onScreen]))
      continue;
    const uint64_t at = map.original(piece.offset);
    uint64_t before = 0;
    for (const ByteRange& chunk : chunks) {
      if (at >= chunk.begin && at < chunk.end) {
        const double shift = out - double(before + (at - chunk.begin)) / byteRate;
        double& worst = worstPerSecond[int(out)];
        if (std::fabs(shift - frameShifts[onScreen]) > std::fabs(worst)) worst = shift - frameShifts[onScreen];
        break;
      }
      before += chunk.end - chunk.begin;
    }
  }
  double worst = 0;
  for (const auto& [second, step] : worstPerSecond) {
    worst = std::max(worst, std::fabs(step));
    char line[48];
    std::snprintf(line, sizeof line, " %d:%+.3f", second, step);
    *perSecond += line;
  }
  return worst;
}

class PcmLipSync : public ::testing::TestWithParam<LipSyncCase> {};

TEST_P(PcmLipSync, SoundPlaysWithThePictureBehindAGap) {
  const LipSyncCase& setup = GetParam();
  TempDir dir;
  const std::string sample = MakeClip(dir, setup.hevc, "sample", 3);
  const std::string original = MakeClip(dir, setup.hevc, "original", 8);
  const auto config = ConfigFromSample(sample);
  ASSERT_NE(config, nullptr);
  ASSERT_NE(config->wavConfig, nullptr);
  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);

  // Decode order is the order frames are written in and play back to back.
  const int videoStream = ProbeStreamIndex(original, "video");
  std::vector<std::pair<uint64_t, double>> packets;
  for (const ProbedPacket& p : ProbePackets(original))
    if (p.stream == videoStream) packets.push_back({p.pos, 0});
  std::sort(packets.begin(), packets.end());
  const double frameSeconds = media::mp4::VideoFrameSeconds(*config);
  ASSERT_GT(frameSeconds, 0);
  std::map<uint64_t, double> frameTimes;
  for (size_t i = 0; i < packets.size(); ++i) frameTimes[packets[i].first] = double(i) * frameSeconds;
  const std::vector<ByteRange> chunks = PcmChunksOf(original);
  ASSERT_GT(chunks.size(), 100u);

  for (const Damage& damage : kDamages) {
    const std::string damaged = dir.file("damaged.mov");
    CopyFile(original, damaged);
    const OffsetMap map = damage.apply(damaged, mdat);
    const uint64_t silence = uint64_t(FileSize(damaged));
    Mp4FrameSeparator separator(config);
    ASSERT_EQ(separator.setFile(damaged), 0);
    ASSERT_EQ(separator.scan(), 0);
    const std::vector<FrameInfo>& video = separator.getVideoFrames();
    const std::vector<FrameInfo>& sound = separator.getAudioFrames();
    ASSERT_GT(video.size(), 100u);

    std::string before, after;
    const double unaligned = WorstOffset(*config, video, sound, silence, map, frameTimes, chunks, &before);
    const std::vector<FrameInfo> placed = media::mp4::AlignPcmToVideo(*config, video, sound, silence);
    const double aligned = WorstOffset(*config, video, placed, silence, map, frameTimes, chunks, &after);
    const std::string label = std::string(setup.name) + ", " + damage.name;
    std::printf("[ lip sync ] %-32s worst %.3f s as found, %.3f s placed\n  per second:%s\n", label.c_str(), unaligned,
                aligned, after.c_str());
    EXPECT_LT(aligned, 0.045) << label << ":" << after;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, PcmLipSync,
                         ::testing::Values(LipSyncCase{"h264_sowt", false}, LipSyncCase{"h265_sowt", true}),
                         [](const ::testing::TestParamInfo<LipSyncCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
