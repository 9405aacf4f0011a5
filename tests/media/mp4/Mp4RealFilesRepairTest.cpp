// Real camera and phone files cut at 80 % of their size (the index at the
// end is lost with the cut), repaired by the reelfix command line with the
// healthy original as sample, and measured against that original. Clips
// made the way cameras that record PCM sound write them stand beside them.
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
  // Made with ffmpeg at this path; null: a file of the corpus.
  void (*make)(const std::string& path) = nullptr;
};

// Speech-like sound: a tone that comes and goes, over noise.
const char* const kCameraSound =
    "aevalsrc=exprs='0.3*sin(2*PI*220*t)*lt(mod(t\\,0.7)\\,0.4)+0.05*(2*random(0)-1)':s=48000";

// A DSLR or camcorder: H.264 with B-frames, 16-bit PCM in a QuickTime file.
template <const char* pcmCodec>
void MakePcmCamera(const std::string& path) {
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30000/1001", "-f", "lavfi", "-i", kCameraSound, "-t",
             "8", "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "15", "-pix_fmt", "yuv420p",
             "-c:a", pcmCodec, "-f", "mov", path});
}
constexpr char kLittleEndian16[] = "pcm_s16le";  // sowt
constexpr char kBigEndian16[] = "pcm_s16be";     // twos

// A phone's "pro" mode: H.265 with 24-bit PCM.
void MakePcmPhone(const std::string& path) {
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i", kCameraSound, "-t", "8", "-ac",
             "2", "-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error:keyint=30", "-tag:v", "hvc1",
             "-c:a", "pcm_s24le", "-f", "mov", path});
}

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
  std::string original = CorpusFile(file.name);
  if (file.make) {
    fs::create_directories(dir.file("made"));
    original = dir.file(std::string("made/") + file.name);
    file.make(original);
  }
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

INSTANTIATE_TEST_SUITE_P(Cameras, RealFileRepair,
                         ::testing::Values(RealFile{"gpmf-parser_hero7.mp4"}, RealFile{"gpmf-parser_karma.mp4"},
                                           RealFile{"gpmf-parser_max-heromode.mp4"},
                                           RealFile{"immich-test-assets_samsung-one-ui-6.embedded.mp4", true},
                                           // hev1 HDR10: parameter sets in the stream; one frame held twice.
                                           RealFile{"androidx-media_hdr10-video-with-sdr-container.mp4", true},
                                           RealFile{"metadata-extractor-images_Issue_515_java.mp4"},
                                           RealFile{"metadata-extractor-images_with-gps.mp4"},
                                           RealFile{"metadata-extractor-images_with-gps.mov"},
                                           RealFile{"metadata-extractor-images_ftyp3gp5.mp4"},
                                           RealFile{"metadata-extractor-images_sample_iPod.m4v"},
                                           RealFile{"lychee_train.mov"},
                                           // A motion photo: the clip (30 fps, then 24), a full-size
                                           // still, timed metadata.
                                           RealFile{"androidx-media_pixel-motion-photo-2-hevc-tracks.mp4", true},
                                           RealFile{"camera_h264_sowt.mov", false, MakePcmCamera<kLittleEndian16>},
                                           RealFile{"camcorder_h264_twos.mov", false, MakePcmCamera<kBigEndian16>},
                                           RealFile{"phone_h265_pcm24.mov", false, MakePcmPhone}),
                         PrintName);

}  // namespace
