// A busy scene against a calm sample: the damaged recording's frames are many
// times larger than any the sample holds, and its damage (a cut, a foreign
// stretch spliced in) must cost no more than the frames it hit.
#include <gtest/gtest.h>

#include <algorithm>

#include "mp4/Mp4FrameSeparator.h"
#include "support/PacketProbe.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

using namespace testing_support;
using media::mp4::Mp4FrameSeparator;

namespace {

// One encoder setting for both clips, as a camera has: quality-driven rate,
// so a busy scene makes far larger frames than a calm one.
std::string Encode(const TempDir& dir, const std::string& name, const char* picture, int seconds) {
  const std::string path = dir.file(name);
  MakeMedia({"-f",       "lavfi",   "-i",       picture,
             "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000",
             "-ac",      "2",       "-t",       std::to_string(seconds),
             "-c:v",     "libx264", "-preset",  "veryfast",
             "-g",       "25",      "-crf",     "20",
             "-maxrate", "6M",      "-bufsize", "12M",
             "-pix_fmt", "yuv420p", "-c:a",     "aac",
             path});
  return path;
}

struct Truth {
  std::vector<ByteRange> video, audio;
  uint32_t largestPacket = 0;
};

// The packets of the original, moved by `shift` from `at` on (bytes spliced in there).
Truth TruthOf(const std::vector<ProbedPacket>& packets, int videoStream, uint64_t at = UINT64_MAX, uint64_t shift = 0) {
  Truth truth;
  for (const ProbedPacket& p : packets) {
    const uint64_t pos = p.pos >= at ? p.pos + shift : p.pos;
    (p.stream == videoStream ? truth.video : truth.audio).push_back({pos, pos + p.size});
    truth.largestPacket = std::max(truth.largestPacket, p.size);
  }
  return truth;
}

struct Outcome {
  StreamMatch video, audio;
  Mp4FrameSeparator::SkippedData skipped;
  std::vector<std::pair<uint64_t, uint64_t>> regions;
};

Outcome Separate(const std::shared_ptr<media::mp4::Mp4RepairConfig>& config, const std::string& damaged,
                 const Truth& truth, const std::vector<ByteRange>& intact) {
  Mp4FrameSeparator separator(config);
  Outcome outcome;
  separator.setSkippedRegionCallback([&](uint64_t offset, uint64_t length) {
    outcome.regions.push_back({offset, length});
  });
  EXPECT_EQ(separator.setFile(damaged), 0);
  EXPECT_EQ(separator.scan(), 0);
  const uint64_t size = uint64_t(FileSize(damaged));
  outcome.video = CompareFrames(separator.getVideoFrames(), truth.video, intact, size);
  outcome.audio = CompareFrames(separator.getAudioFrames(), truth.audio, intact, size);
  outcome.skipped = separator.skippedData();
  return outcome;
}

void ExpectRecovered(const Outcome& outcome, const char* label) {
  std::printf(
      "[ busy scene ] %-22s video %zu/%zu invented %zu | audio %zu/%zu invented %zu | skipped %llu bytes in %llu\n",
      label, outcome.video.matched, outcome.video.surviving, outcome.video.invented, outcome.audio.matched,
      outcome.audio.surviving, outcome.audio.invented, (unsigned long long)outcome.skipped.bytes,
      (unsigned long long)outcome.skipped.regions);
  EXPECT_GE(outcome.video.share(), 0.995) << label;
  EXPECT_EQ(outcome.video.invented, 0u) << label;
  EXPECT_GE(outcome.audio.share(), 0.99) << label;
  EXPECT_EQ(outcome.audio.invented, 0u) << label;
  // What was skipped and what was counted are the same regions.
  uint64_t bytes = 0;
  for (const auto& region : outcome.regions) bytes += region.second;
  EXPECT_EQ(bytes, outcome.skipped.bytes) << label;
  EXPECT_EQ(outcome.regions.size(), outcome.skipped.regions) << label;
}

TEST(Mp4FrameSeparatorBusyScene, FramesLargerThanTheSamplesAreFoundAndDamageIsSkipped) {
  TempDir dir;
  const std::string sample = Encode(dir, "calm.mp4", "testsrc2=size=320x240:rate=25", 2);
  const std::string original = Encode(dir, "busy.mp4", "testsrc2=size=320x240:rate=25,noise=alls=80:allf=t+u", 8);
  const auto config = ConfigFromSample(sample);
  ASSERT_NE(config, nullptr);
  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);
  const int videoStream = ProbeStreamIndex(original, "video");
  const std::vector<ProbedPacket> packets = ProbePackets(original);
  const Truth truth = TruthOf(packets, videoStream);
  ASSERT_GT(truth.video.size(), 150u);
  // The premise: the busy clip's frames are far beyond three times the sample's.
  uint64_t largestVideo = 0;
  for (const ByteRange& r : truth.video) largestVideo = std::max(largestVideo, r.end - r.begin);
  ASSERT_GT(largestVideo, 3ull * std::max(config->idrMax, config->nonIdrMax));

  {
    // Cut short: the index and the last fifth are gone.
    const std::string damaged = dir.file("cut.mp4");
    CopyFile(original, damaged);
    const uint64_t cut = mdat.begin + (mdat.end - mdat.begin) * 4 / 5;
    TruncateTo(damaged, int64_t(cut));
    const Outcome outcome = Separate(config, damaged, truth, {{mdat.begin + 8, cut}});
    ExpectRecovered(outcome, "cut short");
    // At most the packet the cut went through is left over.
    EXPECT_LE(outcome.skipped.regions, 1u);
    EXPECT_LE(outcome.skipped.bytes, truth.largestPacket);
  }
  {
    // A foreign stretch spliced in the middle of a packet, then cut short.
    const ProbedPacket& hit = packets[packets.size() / 2];
    const uint64_t at = hit.pos + hit.size / 2;
    const uint64_t foreign = 300000;
    const std::string damaged = dir.file("spliced.mp4");
    CopyFile(original, damaged);
    TruncateTo(damaged, int64_t(mdat.end));
    InsertGarbage(damaged, int64_t(at), foreign, 7);
    const Truth moved = TruthOf(packets, videoStream, at, foreign);
    const Outcome outcome =
        Separate(config, damaged, moved, {{mdat.begin + 8, at}, {at + foreign, mdat.end + foreign}});
    ExpectRecovered(outcome, "foreign stretch");
    // One region: the foreign bytes, give or take the packet they hit (its
    // head still claims the packet's whole length), up to the next video
    // frame at most (sound comes back from there on).
    uint64_t nextVideo = UINT64_MAX;
    for (const ByteRange& r : moved.video)
      if (r.begin >= at + foreign) nextVideo = std::min(nextVideo, r.begin);
    ASSERT_EQ(outcome.regions.size(), 1u);
    const uint64_t begin = outcome.regions[0].first;
    const uint64_t end = begin + outcome.regions[0].second;
    EXPECT_GE(begin, hit.pos);
    EXPECT_LE(begin, hit.pos + hit.size);
    EXPECT_GE(end, at + foreign);
    EXPECT_LE(end, std::max(hit.pos + hit.size + foreign, nextVideo));
  }
}

}  // namespace
