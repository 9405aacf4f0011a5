// A scan in pieces side by side must find exactly what a walk in one piece
// finds: the same frames, sound and telemetry, the same stretches skipped,
// on intact and damaged files, whatever the pieces learned apart.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "mp4/Mp4FrameSeparator.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

using namespace testing_support;
using media::mp4::Mp4FrameSeparator;

namespace {

// A clip is either generated from make plus an output path, or, when make is empty, read from the
// corpus file corpusName.
struct Clip {
  const char* name;
  // ffmpeg arguments before the output path; empty: a corpus file.
  std::vector<std::string> make;
  const char* corpusName = nullptr;
  // ffmpeg arguments of a different sample; empty: the original is its own sample.
  std::vector<std::string> sample = {};
};

// A 1 kHz tone at amplitude 0.4 mixed with uniform noise of amplitude 0.2 at 48 kHz.
const char* const kSound = "aevalsrc=exprs='0.4*sin(2*PI*1000*t)+0.2*(2*random(0)-1)':s=48000";

const Clip kClips[] = {
    {"h264_aac",
     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", kSound, "-t", "8", "-ac", "2", "-c:v",
      "libx264", "-preset", "veryfast", "-g", "25", "-c:a", "aac"}},
    {"h265_aac",
     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", kSound, "-t", "8", "-ac", "2", "-c:v",
      "libx265", "-preset", "veryfast", "-x265-params", "log-level=error:keyint=25", "-tag:v", "hvc1", "-c:a", "aac"}},
    {"h264_pcm",
     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi", "-i", kSound, "-t", "8", "-ac", "2", "-c:v",
      "libx264", "-preset", "veryfast", "-c:a", "pcm_s16le", "-f", "mov"}},
    // Frames many times the calm sample's: the size gate hangs on what each
    // piece learned.
    {"busy_scene",
     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,noise=alls=80:allf=t+u", "-f", "lavfi", "-i",
      "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", "8", "-c:v", "libx264", "-preset", "veryfast", "-g",
      "25", "-crf", "20", "-maxrate", "6M", "-bufsize", "12M", "-pix_fmt", "yuv420p", "-c:a", "aac"},
     nullptr,
     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
      "-ac", "2", "-t", "2", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-crf", "20", "-maxrate", "6M",
      "-bufsize", "12M", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
    {"gopro_telemetry", {}, "gpmf-parser_hero7.mp4"},
    {"iphone_lpcm", {}, "lychee_train.mov"},
};

// No intact ranges are returned here. The scan in pieces is compared with the single walk over the
// same damaged file, not with ground truth.
struct Damage {
  const char* name;
  void (*apply)(const std::string& path, ByteRange mdat);
};

// cut_short keeps two thirds of the file; foreign_spliced adds 20000 bytes at each of three
// quarter marks of mdat with seeds 12, 13 and 14. The offsets come from the undamaged mdat, so
// after each insertion the next one lands 20000 bytes earlier in the original content.
const Damage kDamages[] = {
    {"intact", [](const std::string&, ByteRange) {}},
    {"cut_short", [](const std::string& path, ByteRange) { TruncateTo(path, FileSize(path) * 2 / 3); }},
    {"foreign_spliced",
     [](const std::string& path, ByteRange mdat) {
       // Junk across where the pieces begin, so some must walk over it.
       for (int i = 1; i <= 3; ++i)
         InsertGarbage(path, int64_t(mdat.begin + (mdat.end - mdat.begin) * i / 4), 20000, 11 + i);
     }},
};

// Everything one scan yields, so each field can be compared between the single walk and the walk
// in pieces.
struct Scan {
  std::vector<FrameInfo> video, audio, telemetry;
  Mp4FrameSeparator::SkippedData skipped;
  std::vector<std::pair<uint64_t, uint64_t>> regions;
  size_t piecesJoined = 0;
};

Scan ScanIn(const std::shared_ptr<media::mp4::Mp4RepairConfig>& config, const std::string& path, unsigned pieces) {
  Mp4FrameSeparator separator(config);
  // Pieces of a few hundred kilobytes, so these small files split.
  separator.setParallelScan(pieces, 1);
  Scan scan;
  // Regions are appended in callback order, so the comparison also requires the same order of
  // reports.
  separator.setSkippedRegionCallback([&](uint64_t offset, uint64_t length) { scan.regions.push_back({offset, length}); });
  EXPECT_EQ(separator.setFile(path), 0);
  EXPECT_EQ(separator.scan(), 0);
  scan.video = separator.getVideoFrames();
  scan.audio = separator.getAudioFrames();
  scan.telemetry = separator.getTelemetryFrames();
  scan.skipped = separator.skippedData();
  // How many pieces the scan joined. A run with one piece reports 1.
  scan.piecesJoined = separator.piecesJoined();
  return scan;
}

// Only offset and size are kept, so the comparison ignores any other FrameInfo fields.
std::vector<std::tuple<uint64_t, uint32_t>> Positions(const std::vector<FrameInfo>& frames) {
  std::vector<std::tuple<uint64_t, uint32_t>> out;
  for (const FrameInfo& f : frames) out.emplace_back(f.offset, f.size);
  return out;
}

class ScanInPieces : public ::testing::TestWithParam<std::tuple<const Clip*, const Damage*>> {};

TEST_P(ScanInPieces, FindsWhatOneWalkFinds) {
  const auto [clip, damage] = GetParam();
  TempDir dir;
  std::string original = clip->corpusName ? CorpusFile(clip->corpusName) : dir.file("original.mp4");
  if (!clip->corpusName) {
    std::vector<std::string> args = clip->make;
    args.push_back(original);
    MakeMedia(args);
  }
  // By default the original is its own sample. busy_scene instead learns from a calm 2-second
  // clip, so its large frames exceed every size the pieces start with.
  std::string sample = original;
  if (!clip->sample.empty()) {
    sample = dir.file("sample.mp4");
    std::vector<std::string> args = clip->sample;
    args.push_back(sample);
    MakeMedia(args);
  }
  const auto config = ConfigFromSample(sample);
  ASSERT_TRUE(config);
  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);
  const std::string damaged = dir.file("damaged.bin");
  CopyFile(original, damaged);
  damage->apply(damaged, mdat);

  // The single walk is the reference and must find at least 10 video frames.
  const Scan one = ScanIn(config, damaged, 1);
  ASSERT_GE(one.video.size(), 10u);
  EXPECT_EQ(one.piecesJoined, 1u);
  size_t joinedAtMost = 1;
  // With 2 and then 4 pieces, the frames of each stream, the skipped totals and the reported
  // regions must equal the single walk's exactly.
  for (unsigned pieces : {2u, 4u}) {
    SCOPED_TRACE(testing::Message() << pieces << " pieces");
    const Scan split = ScanIn(config, damaged, pieces);
    EXPECT_EQ(Positions(split.video), Positions(one.video));
    EXPECT_EQ(Positions(split.audio), Positions(one.audio));
    EXPECT_EQ(Positions(split.telemetry), Positions(one.telemetry));
    EXPECT_EQ(split.skipped.bytes, one.skipped.bytes);
    EXPECT_EQ(split.skipped.regions, one.skipped.regions);
    EXPECT_EQ(split.regions, one.regions);
    // The largest join count over both split runs; it is checked after the loop.
    joinedAtMost = std::max(joinedAtMost, split.piecesJoined);
  }
  // The pieces did share the work somewhere, not only fall back to one walk.
  EXPECT_GE(joinedAtMost, 2u);
}

// Joins the clip and damage names, for example "h264_aac_cut_short".
std::string CaseName(const testing::TestParamInfo<std::tuple<const Clip*, const Damage*>>& info) {
  return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param)->name;
}

// The pointers refer to the static tables, so they stay valid for every test.
std::vector<const Clip*> AllClips() {
  std::vector<const Clip*> out;
  for (const Clip& c : kClips) out.push_back(&c);
  return out;
}
std::vector<const Damage*> AllDamages() {
  std::vector<const Damage*> out;
  for (const Damage& d : kDamages) out.push_back(&d);
  return out;
}

// Every clip is paired with every damage: 6 × 3 = 18 cases.
INSTANTIATE_TEST_SUITE_P(Files, ScanInPieces, testing::Combine(testing::ValuesIn(AllClips()), testing::ValuesIn(AllDamages())),
                         CaseName);

}  // namespace
