// The MP4 advanced repair end to end, through the loaded engine as a host
// drives it: a damaged copy cut inside its media data, a healthy sample made
// with the same settings, the 30-second preview and the saved whole file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/ManagerFixture.h"
#include "support/MediaChecks.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct Flavour {
  const char* name;
  const char* extension;
  std::vector<std::string> codecs;
};

const Flavour kH264Aac{
    "h264_aac", "mp4", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-c:a", "aac"}};
const Flavour kH264AacBFrames{
    "h264_aac_bframes", "mp4", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"}};
const Flavour kH265AacBFrames{"h265_aac_bframes",
                              "mov",
                              {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:bframes=4",
                               "-tag:v", "hvc1", "-pix_fmt", "yuv420p", "-c:a", "aac"}};
const Flavour kH265Aac{"h265_aac",
                       "mov",
                       {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:bframes=0",
                        "-tag:v", "hvc1", "-pix_fmt", "yuv420p", "-c:a", "aac"}};
const Flavour kH264Pcm{
    "h264_pcm",
    "mov",
    {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-c:a", "pcm_s16le"}};
// Big-endian PCM: QuickTime's 'twos' sound entry.
const Flavour kH264PcmBigEndian{
    "h264_pcm_be",
    "mov",
    {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-c:a", "pcm_s16be"}};

// MD5 of the first second of a file's sound, decoded to 16-bit samples.
std::string FirstSecondOfSound(const std::string& path) {
  return Run("ffmpeg",
             {"-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-t", "1", "-c:a", "pcm_s16le", "-f", "md5", "-"})
      .out;
}

class Mp4AdvanceRepair : public ManagerFixture {
 protected:
  // A healthy sample and a longer clip with the same settings, cut at 80 %
  // of its size (moov at the end is lost with it).
  void makeDamaged(const Flavour& flavour, double seconds = 36) {
    const std::string name = flavour.name;
    sample = dir.file(name + "_sample." + flavour.extension);
    original = dir.file(name + "_original." + flavour.extension);
    damaged = dir.file(name + "_clip." + flavour.extension);
    MakeClip(sample, 4, flavour.codecs);
    MakeClip(original, seconds, flavour.codecs);
    CopyFile(original, damaged);
    cut = FileSize(original) * 8 / 10;
    TruncateTo(damaged, cut);
  }

  void expectWholeRepair(const std::string& saved) {
    SCOPED_TRACE(saved);
    ASSERT_TRUE(fs::exists(saved));
    struct stat info {};
    ASSERT_EQ(stat(saved.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(DecodeErrors(saved), std::vector<std::string>{});
    const int surviving = SurvivingFrames(original, "v:0", cut);
    const int found = CountPackets(saved, "v:0");
    EXPECT_GE(found, std::ceil(surviving * 0.995)) << "surviving " << surviving;
    EXPECT_LE(found, surviving + 1);
    const double video = StreamSeconds(saved, "v:0");
    EXPECT_NEAR(video, surviving / 25.0, 1.0 / 25 + 1e-3);
    EXPECT_NEAR(StreamSeconds(saved, "a:0"), video, 0.1);
    // Every frame is shown when the original showed it (B-frames included).
    const std::vector<double> times = PresentationTimes(saved, "v:0");
    std::vector<double> expected = PresentationTimes(original, "v:0");
    ASSERT_GE(expected.size(), times.size());
    expected.resize(times.size());
    for (size_t i = 0; i < times.size(); ++i) ASSERT_NEAR(times[i], expected[i], 1e-3) << "frame " << i;
  }

  std::string sample, original, damaged;
  int64_t cut = 0;
};

TEST_F(Mp4AdvanceRepair, PreviewAndSaveOfEachCodecPair) {
  for (const Flavour& flavour : {kH264Aac, kH265Aac, kH264Pcm, kH264PcmBigEndian}) {
    SCOPED_TRACE(flavour.name);
    makeDamaged(flavour);
    ASSERT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(sample).c_str()), 0);
    const std::string preview = previewOf(damaged);
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(fs::path(preview).extension(), std::string(".") + flavour.extension);
    EXPECT_LE(StreamSeconds(preview, "v:0"), 30.0 + 1.0 / 25 + 1e-3);
    EXPECT_GE(StreamSeconds(preview, "v:0"), 28.5);

    const std::string out = dir.file(std::string("out_") + flavour.name);
    ASSERT_EQ(manager->SaveAs(W(out).c_str(), W(damaged).c_str()), 0);
    const std::string saved = out + "/" + fs::path(damaged).filename().string();
    expectWholeRepair(saved);
    // PCM comes back sample for sample, whatever its byte order. (AAC is
    // not compared: the saved stream keeps the encoder's priming samples.)
    if (flavour.codecs.back().rfind("pcm_", 0) == 0) {
      EXPECT_EQ(FirstSecondOfSound(saved), FirstSecondOfSound(original));
    }
    // The inputs are untouched and no stream file is left behind.
    EXPECT_EQ(FileSize(damaged), cut);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  }
}

// Frames stored in decode order come back in display order: the stored
// index that said when to show each B-frame was lost with the damage.
TEST_F(Mp4AdvanceRepair, BFramesAreShownInTheirOrder) {
  for (const Flavour& flavour : {kH264AacBFrames, kH265AacBFrames}) {
    SCOPED_TRACE(flavour.name);
    makeDamaged(flavour, 12);
    ASSERT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(sample).c_str()), 0);
    const std::string out = dir.file(std::string("out_") + flavour.name);
    ASSERT_EQ(manager->SaveAs(W(out).c_str(), W(damaged).c_str()), 0);
    expectWholeRepair(out + "/" + fs::path(damaged).filename().string());
  }
}

TEST_F(Mp4AdvanceRepair, NotificationsOfRepairAndSave) {
  makeDamaged(kH264Aac, 8);
  ASSERT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(sample).c_str()), 0);
  std::vector<std::string> calls = delegate.calls();
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"N0:1", "Start", "N0:5"}));
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"Finish", "N0:100"}));
  // No cached configuration: the repairer's first report is the scan's, from 10.
  EXPECT_EQ(calls[3], "N0:10");
  const auto at99 = std::find(calls.begin() + 3, calls.end(), "N0:99");
  ASSERT_NE(at99, calls.end());
  int last = 0;
  for (auto it = calls.begin() + 3; it != at99; ++it) {
    ASSERT_EQ(it->rfind("N0:", 0), 0u) << *it;
    const int percent = std::stoi(it->substr(3));
    EXPECT_GE(percent, last);
    EXPECT_LE(percent, 99);
    last = percent;
  }

  delegate.clear();
  // The same name taken in the save folder: the save picks "name (1).mp4".
  const std::string out = dir.file("out");
  fs::create_directory(out);
  WriteFile(out + "/h264_aac_clip.mp4", {1, 2, 3});
  ASSERT_EQ(manager->SaveAs(W(out).c_str(), W(damaged).c_str()), 0);
  EXPECT_EQ(ReadFile(out + "/h264_aac_clip.mp4"), (std::vector<uint8_t>{1, 2, 3}));
  expectWholeRepair(out + "/h264_aac_clip (1).mp4");
  calls = delegate.calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "N1:5");
  EXPECT_EQ(calls.back(), "N1:99");  // the controller's 100 mapped into 5..99
  last = 0;
  for (const std::string& call : calls) {
    ASSERT_EQ(call.rfind("N1:", 0), 0u) << call;
    EXPECT_GE(std::stoi(call.substr(3)), last);
    last = std::stoi(call.substr(3));
  }
}

TEST_F(Mp4AdvanceRepair, SecondRepairWithTheSameSampleReportsFiveAtOnce) {
  makeDamaged(kH264Aac, 8);
  const std::string second = dir.file("second.mp4");
  CopyFile(damaged, second);
  ASSERT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(sample).c_str()), 0);
  delegate.clear();
  ASSERT_EQ(manager->AdvanceRepair(W(second).c_str(), W(sample).c_str()), 0);
  const std::vector<std::string> calls = delegate.calls();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
            (std::vector<std::string>{"N0:1", "Start", "N0:5", "N0:5", "N0:10"}));
  // Both previews stay available: one controller per damaged file.
  EXPECT_FALSE(previewOf(damaged).empty());
  EXPECT_FALSE(previewOf(second).empty());
}

// A long session lets go of what each repair's stages reported; what a later
// save of an earlier file needs must stay.
TEST_F(Mp4AdvanceRepair, AnEarlierFileIsSavedWholeAfterManyOtherRepairs) {
  makeDamaged(kH264Aac, 8);
  ASSERT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(sample).c_str()), 0);
  for (int i = 0; i < 12; ++i) {
    const std::string other = dir.file("other" + std::to_string(i) + ".mp4");
    CopyFile(damaged, other);
    ASSERT_EQ(manager->AdvanceRepair(W(other).c_str(), W(sample).c_str()), 0) << i;
    ASSERT_EQ(manager->SaveAs(W(dir.file("others")).c_str(), W(other).c_str()), 0) << i;
  }
  ASSERT_EQ(manager->SaveAs(W(dir.file("saved")).c_str(), W(damaged).c_str()), 0);
  expectWholeRepair(dir.file("saved/") + fs::path(damaged).filename().string());
}

TEST_F(Mp4AdvanceRepair, FailuresAreReportedAndLogged) {
  makeDamaged(kH264Aac, 4);
  const std::string log = logDir + "/KqVideoRepair.log";
  auto logHas = [&](const std::string& text) {
    std::ifstream in(log);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  };
  // A sample that is no MP4 at all.
  const std::string junk = dir.file("junk.mp4");
  WriteFile(junk, std::vector<uint8_t>(4096, 0x55));
  EXPECT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(junk).c_str()), -1);
  EXPECT_TRUE(logHas("mp4 analyze sample file failed:  " + junk));
  // A damaged file with nothing in it that fits the sample.
  const std::string empty = dir.file("empty.mp4");
  WriteFile(empty, std::vector<uint8_t>(65536, 0));
  EXPECT_EQ(manager->AdvanceRepair(W(empty).c_str(), W(sample).c_str()), -1);
  EXPECT_TRUE(logHas("mp4 analyze corrupted file failed:  " + empty));
  EXPECT_TRUE(logHas("cause:  Separator scan failed. code 0 video frames: 0"));
  EXPECT_EQ(manager->SaveFrameInfos(W(dir.file("ghost.mp4")).c_str(), dir.file("f.txt").c_str()), -1);
}

TEST_F(Mp4AdvanceRepair, FrameListNamesEveryFrame) {
  makeDamaged(kH264Aac, 4);
  ASSERT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(sample).c_str()), 0);
  const std::string list = dir.file("frames.txt");
  ASSERT_EQ(manager->SaveFrameInfos(W(damaged).c_str(), list.c_str()), 0);
  std::ifstream in(list);
  std::string line;
  int video = 0, audio = 0;
  bool audioStarted = false;
  while (std::getline(in, line)) {
    if (line.rfind("V,", 0) == 0) {
      EXPECT_FALSE(audioStarted) << "video lines come first";
      ++video;
    } else {
      ASSERT_EQ(line.rfind("A,", 0), 0u) << line;
      audioStarted = true;
      ++audio;
    }
  }
  EXPECT_EQ(video, SurvivingFrames(original, "v:0", cut));
  EXPECT_GE(audio, SurvivingFrames(original, "a:0", cut) - 1);
}

}  // namespace
