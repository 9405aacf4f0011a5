// What the inspector learns beside the codecs from real camera and phone
// samples: the display matrix, languages and handler names, the telemetry
// and timecode tracks, and the tracks it leaves behind.
#include <gtest/gtest.h>

#include <ostream>

#include "mp4/Mp4Inspector.h"
#include "mp4/Mp4ResultTrackDetails.h"
#include "mp4/Mp4TrackDetails.h"
#include "support/TestSupport.h"

using namespace media::mp4;
using testing_support::CorpusFile;
using testing_support::TempDir;

namespace {

constexpr int32_t kOne = 0x10000;
constexpr int32_t kW = 0x40000000;

struct LearnedCase {
  const char* name;
  DisplayMatrix matrix;
  const char* videoLanguage;
  const char* videoHandler;
  const char* audioHandler;
  size_t telemetryEntryBytes;  // 0: no gpmd track
  uint32_t telemetryDuration;  // in the track's time scale
  bool timecode;
  uint32_t timecodeStart;
  size_t droppedTracks;
};

void PrintTo(const LearnedCase& value, std::ostream* os) {
  *os << value.name;
}

class TrackDetailsOfRealSamples : public ::testing::TestWithParam<LearnedCase> {};

TEST_P(TrackDetailsOfRealSamples, LearnsWhatTheCameraWroteBesideThePictures) {
  const LearnedCase& expected = GetParam();
  Mp4Inspector inspector;
  inspector.setMp4File(CorpusFile(expected.name));
  ASSERT_TRUE(inspector.parse());
  const Mp4RepairConfig& learned = inspector.learned();
  EXPECT_EQ(learned.displayMatrix, expected.matrix);
  EXPECT_EQ(learned.videoLanguage, expected.videoLanguage);
  EXPECT_EQ(learned.videoHandlerName, expected.videoHandler);
  EXPECT_EQ(learned.audioHandlerName, expected.audioHandler);
  EXPECT_EQ(learned.telemetryEntry.size(), expected.telemetryEntryBytes);
  if (expected.telemetryEntryBytes) {
    EXPECT_EQ(std::string(learned.telemetryEntry.begin() + 4, learned.telemetryEntry.begin() + 8), "gpmd");
    EXPECT_EQ(learned.telemetryTimeScale, 1000u);
    EXPECT_EQ(learned.telemetrySampleDuration, expected.telemetryDuration);
    EXPECT_EQ(learned.telemetryHandlerName.rfind("GoPro MET", 0), 0u) << learned.telemetryHandlerName;
  }
  EXPECT_EQ(learned.hasTimecodeStart, expected.timecode);
  if (expected.timecode) {
    EXPECT_EQ(learned.timecodeStartFrame, expected.timecodeStart);
  }
  EXPECT_EQ(learned.droppedTracks.size(), expected.droppedTracks);
}

const DisplayMatrix kIdentity = kIdentityMatrix;
// Portrait phone video: the picture turned a quarter (ffprobe: rotation -90).
const DisplayMatrix kSamsungPortrait = {0, kOne, 0, -kOne, 0, 0, 0, 0, kW};
const DisplayMatrix kIphonePortrait = {0, kOne, 0, -kOne, 0, 0, 320 * kOne, 0, kW};
const DisplayMatrix kAndroidPortrait = {0, kOne, 0, -kOne, 0, 0, 0, 0, kW};

INSTANTIATE_TEST_SUITE_P(
    Corpus, TrackDetailsOfRealSamples,
    ::testing::Values(
        LearnedCase{"gpmf-parser_hero7.mp4", kIdentity, "eng", "GoPro AVC  ", "GoPro AAC  ", 20, 1001, true, 1211032, 1},
        LearnedCase{"gpmf-parser_karma.mp4", kIdentity, "eng", "GoPro AVC", "GoPro AAC", 20, 1001, true, 2100244, 1},
        LearnedCase{"immich-test-assets_samsung-one-ui-6.embedded.mp4", kSamsungPortrait, "eng", "VideoHandle",
                    "SoundHandle", 0, 0, false, 0, 0},
        LearnedCase{"metadata-extractor-images_with-gps.mov", kIphonePortrait, "", "Core Media Video",
                    "Core Media Audio", 0, 0, false, 0, 2},
        LearnedCase{"metadata-extractor-images_ftyp3gp5.mp4", kAndroidPortrait, "", "", "", 0, 0, false, 0, 0},
        LearnedCase{"metadata-extractor-images_Issue_515_java.mp4", kIdentity, "", "Core Media Video",
                    "Core Media Audio", 0, 0, false, 0, 0}),
    [](const ::testing::TestParamInfo<LearnedCase>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// One inspector learns a GoPro sample, then a phone sample: nothing of the
// first may stay behind in what the second teaches.
TEST(TrackDetails, RelearningStartsEmpty) {
  Mp4Inspector inspector;
  inspector.setMp4File(CorpusFile("gpmf-parser_hero7.mp4"));
  ASSERT_TRUE(inspector.parse());
  ASSERT_FALSE(inspector.learned().telemetryEntry.empty());
  inspector.setMp4File(CorpusFile("metadata-extractor-images_with-gps.mov"));
  ASSERT_TRUE(inspector.parse());
  const Mp4RepairConfig& learned = inspector.learned();
  EXPECT_TRUE(learned.telemetryEntry.empty());
  EXPECT_FALSE(learned.hasTimecodeStart);
  EXPECT_EQ(learned.droppedTracks.size(), 2u);
  EXPECT_EQ(learned.videoLanguage, "");
  inspector.setMp4File(CorpusFile("metadata-extractor-images_Issue_515_java.mp4"));
  ASSERT_TRUE(inspector.parse());
  EXPECT_EQ(inspector.learned().displayMatrix, kIdentityMatrix);
  EXPECT_TRUE(inspector.learned().droppedTracks.empty());
}

TEST(TrackDetails, LanguagesReadAsThreeLetters) {
  EXPECT_EQ(LanguageOf(0x15C7), "eng");  // e n g, five bits each
  EXPECT_EQ(LanguageOf(0x2A0E), "jpn");
  EXPECT_EQ(LanguageOf(0x55C4), "");     // und
  EXPECT_EQ(LanguageOf(0), "eng");       // QuickTime's English
  EXPECT_EQ(LanguageOf(0x0C), "");       // another Macintosh code
  EXPECT_EQ(LanguageOf(0x7FFF), "");
}

// A result whose muxer wrote no timecode track cannot get the sample's
// timecode: the patcher says so (the repair logs it) and keeps the file.
TEST(TrackDetails, WhatCannotBeCarriedIsNoted) {
  Mp4Inspector inspector;
  inspector.setMp4File(CorpusFile("gpmf-parser_hero7.mp4"));
  ASSERT_TRUE(inspector.parse());
  ASSERT_FALSE(inspector.learned().timecodeEntry.empty());
  TempDir dir;
  const std::string result = dir.file("result.mp4");
  testing_support::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "1", "-c:v", "libx264",
                              result});
  const int64_t size = testing_support::FileSize(result);
  std::vector<std::string> notes;
  EXPECT_TRUE(CarrySampleTrackDetails(result, inspector.learned(), &notes));
  EXPECT_EQ(notes, std::vector<std::string>{"timecode track not carried: the muxer wrote none"});
  EXPECT_EQ(testing_support::FileSize(result), size);
}

}  // namespace
