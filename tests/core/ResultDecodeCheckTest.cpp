// The decode check of a repaired file: healthy clips and results repaired
// with a fitting sample pass, results repaired with another encoder's sample
// are flagged, and files that cannot be decoded try nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResultDecodeCheck.h"

extern "C" {
#include <libavutil/log.h>
}

#include "support/MediaChecks.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Broken pictures are the point of these tests; their log lines are not.
class ResultDecodeCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
  TempDir dir_;
};

// `seconds` of a lavfi `source` at 25 fps with a tone, encoded with `video` arguments.
void MakeClip(const std::string& path, const std::string& source, const std::string& size, const std::string& seconds,
              const std::vector<std::string>& video) {
  std::vector<std::string> arguments = {"-f", "lavfi", "-i",       source + "=size=" + size + ":rate=25",
                                        "-f", "lavfi", "-i",       "sine=frequency=440:sample_rate=48000",
                                        "-t", seconds, "-pix_fmt", "yuv420p"};
  arguments.insert(arguments.end(), video.begin(), video.end());
  arguments.insert(arguments.end(), {"-c:a", "aac", "-shortest", path});
  MakeMedia(arguments);
}

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "veryfast", "-g", "25"};
const std::vector<std::string> kX265 = {"-c:v",           "libx265", "-preset", "ultrafast", "-x265-params",
                                        "log-level=none", "-tag:v",  "hvc1",    "-g",        "25"};

std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST_F(ResultDecodeCheck, HealthyClipsDecodeWithinTheirBudget) {
  struct Case {
    const char* name;
    const char* size;
    std::vector<std::string> video;
    int expectedTried;  // 2 s at 25 fps, or the picture budget of a large frame
  } cases[] = {
      {"small.mp4", "640x360", kX264, 50},
      {"small.ts", "640x360", With(kX264, {"-f", "mpegts"}), 50},
      {"hevc.mp4", "640x360", kX265, 50},
      {"large.mp4", "1920x1080", With(kX264, {"-preset", "ultrafast"}), 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = dir_.file(c.name);
    MakeClip(clip, "testsrc2", c.size, "3", c.video);
    const kq::DecodeHealth health = kq::CheckDecoding(clip, 2.0);
    EXPECT_EQ(health.framesTried, c.expectedTried);
    EXPECT_EQ(health.framesBad, 0);
    EXPECT_FALSE(kq::SampleLooksWrong(health));
  }
}

TEST_F(ResultDecodeCheck, PicturesBeforeTheFirstKeyFrameAreNotHeldAgainstTheSample) {
  // A transport stream whose head was lost starts inside a group of
  // pictures: with key frames 2 s apart, the first 1.7 s cannot decode.
  const std::string whole = dir_.file("whole.ts");
  MakeClip(whole, "testsrc2", "640x360", "6", {"-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-f", "mpegts"});
  std::vector<uint8_t> bytes = ReadFile(whole);
  const size_t cut = bytes.size() / 20 / 188 * 188;
  const std::string headless = dir_.file("headless.ts");
  WriteFile(headless, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()));

  const kq::DecodeHealth health = kq::CheckDecoding(headless, 3.0);
  EXPECT_EQ(health.framesTried, 75);
  EXPECT_EQ(health.framesBad, 0);
  EXPECT_FALSE(kq::SampleLooksWrong(health));
}

// The cause of a repair refused for its sample: "<n> of the first <n>
// pictures ... do not decode: the sample does not seem to fit this file".
bool SaysSampleDoesNotFit(const std::vector<std::string>& messages) {
  for (const std::string& message : messages)
    if (message.rfind("Error: ", 0) == 0 && message.find("pictures of the repaired video do not decode: the sample "
                                                         "does not seem to fit this file") != std::string::npos)
      return true;
  return false;
}

// A clip whose index was cut off, repaired through the engine with a sample
// made by the same encoder settings (fits) or by other ones (does not).
TEST_F(ResultDecodeCheck, RepairWithAnotherEncodersSampleIsFlagged) {
  struct Case {
    const char* name;
    std::vector<std::string> damagedVideo;
    const char* sampleSize;
    std::vector<std::string> sampleVideo;
    bool fits;
  } cases[] = {
      {"h264 same settings", kX264, "640x360", kX264, true},
      {"h264 CAVLC sample for CABAC", kX264, "640x360", With(kX264, {"-coder", "0"}), false},
      {"h264 baseline sample for high", kX264, "640x360", With(kX264, {"-profile:v", "baseline"}), false},
      {"h264 narrower sample", kX264, "480x360", kX264, false},
      {"hevc same settings", kX265, "640x360", kX265, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(index++);
    const std::string damaged = dir_.file("damaged" + tag + ".mp4");
    const std::string sample = dir_.file("sample" + tag + ".mp4");
    MakeClip(damaged, "testsrc2", "640x360", "4", c.damagedVideo);
    MakeClip(sample, "mandelbrot", c.sampleSize, "4", c.sampleVideo);
    TruncateTo(damaged, FileSize(damaged) * 8 / 10);  // the index sits at the end

    const ManagerRepair repair = RepairWithManager(damaged, sample, dir_.file("engine" + tag));
    if (!c.fits) {
      // The engine's own check refuses the result and names the sample.
      EXPECT_EQ(repair.result, -1);
      EXPECT_EQ(repair.output, "");
      EXPECT_TRUE(SaysSampleDoesNotFit(repair.messages)) << ::testing::PrintToString(repair.messages);
      continue;
    }
    ASSERT_EQ(repair.result, 0);
    const kq::DecodeHealth health = kq::CheckDecoding(repair.output, 3.0);
    EXPECT_GE(health.framesTried, 60);
    EXPECT_EQ(health.framesBad, 0);
    EXPECT_FALSE(kq::SampleLooksWrong(health));
  }
}

TEST_F(ResultDecodeCheck, RealCameraClipWithAPhoneSampleIsFlagged) {
  const std::string original = CorpusFile("gpmf-parser_hero7.mp4");
  const std::string damaged = dir_.file("GOPR0001.MP4");
  CopyFile(original, damaged);
  TruncateTo(damaged, FileSize(original) * 8 / 10);
  struct Case {
    const char* sample;
    bool fits;
  } cases[] = {
      {"gpmf-parser_hero7.mp4", true},
      {"metadata-extractor-images_ftyp3gp5.mp4", false},
      {"metadata-extractor-images_with-gps.mov", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const ManagerRepair repair =
        RepairWithManager(damaged, CorpusFile(c.sample), dir_.file("engine" + std::to_string(index++)));
    if (!c.fits) {
      EXPECT_EQ(repair.result, -1);
      EXPECT_TRUE(SaysSampleDoesNotFit(repair.messages)) << ::testing::PrintToString(repair.messages);
      continue;
    }
    ASSERT_EQ(repair.result, 0);
    const kq::DecodeHealth health = kq::CheckDecoding(repair.output, 3.0);
    EXPECT_GE(health.framesTried, 40);  // a 720p sample lowers the budget
    EXPECT_FALSE(kq::SampleLooksWrong(health)) << health.framesBad << " of " << health.framesTried;
  }
}

TEST_F(ResultDecodeCheck, NothingDecodableTriesNothing) {
  const std::string empty = dir_.file("empty.mp4");
  WriteFile(empty, {});
  const std::string text = dir_.file("notes.mp4");
  const std::string words = "not a video at all\n";
  WriteFile(text, std::vector<uint8_t>(words.begin(), words.end()));
  const std::string sound = dir_.file("sound.m4a");
  MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:a", "aac", sound});
  const std::string clip = dir_.file("clip.mp4");
  MakeClip(clip, "testsrc2", "320x240", "1", kX264);

  struct Case {
    std::string path;
    double seconds;
  } cases[] = {{dir_.file("missing.mp4"), 3.0}, {empty, 3.0}, {text, 3.0}, {sound, 3.0}, {clip, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const kq::DecodeHealth health = kq::CheckDecoding(c.path, c.seconds);
    EXPECT_EQ(health.framesTried, 0);
    EXPECT_EQ(health.framesBad, 0);
    EXPECT_FALSE(kq::SampleLooksWrong(health));
  }
}

TEST(SampleLooksWrong, NeedsMoreThanHalfOfEnoughPicturesBroken) {
  struct Case {
    int tried, bad;
    bool wrong;
  } cases[] = {
      {0, 0, false},  {4, 4, false},    // too few pictures to judge
      {5, 3, true},   {90, 45, false},  // half broken is not yet enough
      {90, 46, true}, {90, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kq::SampleLooksWrong({c.tried, c.bad}), c.wrong) << c.bad << " of " << c.tried;
  }
}

}  // namespace
