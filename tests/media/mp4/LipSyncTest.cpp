// Sound and picture play together in a saved repair, end to end: damaged
// copies of H.264+AAC and H.265+AAC clips (B-frames, AAC priming) and of a
// real action-camera file are repaired by the reelfix command line with
// their healthy original as sample, and the saved file is matched against
// the original frame by frame and packet by packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>

#include "support/AvSync.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// How a copy is damaged; mdat is the original's media data.
struct Damage {
  const char* name;
  void (*apply)(const std::string& path, ByteRange mdat);
};

const Damage kDamages[] = {
    {"cut_short", [](const std::string& path, ByteRange) { TruncateTo(path, FileSize(path) * 7 / 10); }},
    {"head_wiped",
     [](const std::string& path, ByteRange mdat) {
       ZeroRange(path, 0, int64_t(mdat.begin + (mdat.end - mdat.begin) / 5));
     }},
    {"sectors_lost",
     [](const std::string& path, ByteRange mdat) {
       // Three runs of 64 KiB read back as zeros, as from a failing card.
       for (int i = 1; i <= 3; ++i)
         ZeroRange(path, int64_t(mdat.begin + (mdat.end - mdat.begin) * i / 4), 65536);
     }},
    {"foreign_spliced",
     [](const std::string& path, ByteRange mdat) {
       InsertGarbage(path, int64_t(mdat.begin + (mdat.end - mdat.begin) * 2 / 5), 512 * 1024, 7);
     }},
};

struct Clip {
  const char* name;
  // Made with ffmpeg into the folder; empty: a file of the corpus.
  void (*make)(const std::string& path);
  const char* corpusName;
};

// Noise over a tone that beeps every second: every AAC packet differs.
const char* const kSound = "aevalsrc=exprs='0.4*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.25)+0.2*(2*random(0)-1)':s=48000";

const Clip kClips[] = {
    {"h264_aac",
     [](const std::string& path) {
       MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", kSound, "-t", "10",
                  "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-c:a", "aac", path});
     },
     nullptr},
    {"h265_aac",
     [](const std::string& path) {
       MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", kSound, "-t", "10",
                  "-ac", "2", "-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error:keyint=25",
                  "-tag:v", "hvc1", "-c:a", "aac", path});
     },
     nullptr},
    {"gopro_hero7", nullptr, "gpmf-parser_hero7.mp4"},
};

struct Case {
  const Clip* clip;
  const Damage* damage;
  double bound = 0.040;  // people notice 45 ms
};

void PrintTo(const Case& value, std::ostream* os) {
  *os << value.clip->name << " " << value.damage->name;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Clip& clip : kClips) {
    for (const Damage& damage : kDamages) cases.push_back({&clip, &damage});
  }
  return cases;
}

class LipSync : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  }
  TempDir dir;
};

TEST_P(LipSync, SoundStaysWithThePictureAfterDamage) {
  const Case& c = GetParam();
  std::string original;
  if (c.clip->make) {
    original = dir.file("original.mp4");
    c.clip->make(original);
  } else {
    original = CorpusFile(c.clip->corpusName);
  }
  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);
  const std::string damaged = dir.file("damaged.mp4");
  CopyFile(original, damaged);
  c.damage->apply(damaged, mdat);

  const ProgramRun run =
      testing_support::Run(BinDir() + "/reelfix", {"repair", damaged, "--sample", original, "-o", dir.file("out")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string saved = dir.file("out/damaged.mp4");
  ASSERT_TRUE(fs::exists(saved));

  const AvSyncReport sync = MeasureAvSync(original, saved);
  // Enough of both streams came back to judge.
  EXPECT_GT(sync.matchedFrames, 50u);
  EXPECT_GT(sync.matchedPackets, 100u);
  EXPECT_LT(sync.worst, c.bound) << "per second of output:" << sync.perSecond;
}

INSTANTIATE_TEST_SUITE_P(Damaged, LipSync, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.clip->name) + "_" + info.param.damage->name;
                         });

}  // namespace
