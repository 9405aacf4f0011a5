// Real camera and phone files cut at 80 % of their size (the index at the
// end is lost with the cut), repaired by the reelfix command line with the
// healthy original as sample, and measured against that original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

#include "support/MediaChecks.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct RealFile {
  const char* name;
  // The camera varies its frame rate: the repair can only space frames
  // evenly, so their times and the stream ends are not compared.
  bool variableRate = false;
};

// How the case reads in test names and failure messages.
void PrintTo(const RealFile& value, std::ostream* os) {
  *os << value.name;
}

std::string PrintName(const ::testing::TestParamInfo<RealFile>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class RealFileRepair : public ::testing::TestWithParam<RealFile> {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  }
  TempDir dir;
};

TEST_P(RealFileRepair, SavedFileHoldsTheSurvivingFootage) {
  const RealFile& file = GetParam();
  const std::string original = CorpusFile(file.name);
  const std::string damaged = dir.file(file.name);
  CopyFile(original, damaged);
  const int64_t cut = FileSize(original) * 8 / 10;
  TruncateTo(damaged, cut);

  const ProgramRun run =
      testing_support::Run(BinDir() + "/reelfix", {"repair", damaged, "--sample", original, "-o", dir.file("out")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(FileSize(damaged), cut) << "the damaged file is read only";
  const std::string saved = dir.file(std::string("out/") + file.name);
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(DecodeErrors(saved), std::vector<std::string>{});

  const int surviving = SurvivingFrames(original, "v:0", cut);
  const int found = CountPackets(saved, "v:0");
  EXPECT_GE(found, std::ceil(surviving * 0.995)) << "surviving " << surviving;
  EXPECT_LE(found, surviving + 1);
  if (file.variableRate) return;

  // Each frame is shown when the original showed it.
  const std::vector<double> times = PresentationTimes(saved, "v:0");
  std::vector<double> expected = PresentationTimes(original, "v:0");
  ASSERT_GE(expected.size(), times.size());
  expected.resize(times.size());
  for (size_t i = 0; i < times.size(); ++i) ASSERT_NEAR(times[i], expected[i], 2e-3) << "frame " << i;
  // The sound plays as long as the picture, or as long as sound survived.
  const double audio = SurvivingSeconds(original, "a:0", cut);
  if (audio > 0) {
    EXPECT_NEAR(StreamSeconds(saved, "a:0"), std::min(audio, StreamSeconds(saved, "v:0")), 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealFileRepair,
                         ::testing::Values(RealFile{"gpmf-parser_hero7.mp4"}, RealFile{"gpmf-parser_karma.mp4"},
                                           RealFile{"gpmf-parser_max-heromode.mp4"},
                                           RealFile{"immich-test-assets_samsung-one-ui-6.embedded.mp4", true},
                                           RealFile{"metadata-extractor-images_Issue_515_java.mp4"},
                                           RealFile{"metadata-extractor-images_with-gps.mp4"},
                                           RealFile{"metadata-extractor-images_with-gps.mov"},
                                           RealFile{"metadata-extractor-images_ftyp3gp5.mp4"},
                                           RealFile{"metadata-extractor-images_sample_iPod.m4v"},
                                           RealFile{"lychee_train.mov"}),
                         PrintName);

}  // namespace
