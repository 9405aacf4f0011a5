// The muxing command: its logged text for each codec pair, the argument
// vector that really runs, the fallback, a stop, and hostile file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "mp4/FfmpegEncoderList.h"
#include "mp4/Mp4Encoder.h"
#include "support/TestSupport.h"

namespace {

using media::mp4::AudioCodec;
using media::mp4::Mp4Encoder;
using media::mp4::VideoCodec;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(Mp4Encoder, CommandTextForEachCase) {
  TempDir dir;
  const std::string video = dir.file("v.h264");
  const std::string audio = dir.file("a.aac");
  testing_support::WriteFile(video, {0});
  testing_support::WriteFile(audio, {0});
  Mp4Encoder encoder;
  encoder.setFFMPEGBinary("/bin/ffmpeg");
  const std::string v = " -i \"" + video + "\"";
  const std::string a = " -i \"" + audio + "\"";
  struct Case {
    const char* name;
    std::string audioPath;
    VideoCodec videoCodec;
    AudioCodec audioCodec;
    int type;
    double seconds;
    std::string expected;
  };
  const Case cases[] = {
      {"h264 aac first", audio, VideoCodec::kAvc, AudioCodec::kAac, 1, 0,
       "\"/bin/ffmpeg\" -n -r 30.000000" + v + a +
           " -bsf:a aac_adtstoasc -c:v h264_videotoolbox  -b:v 3000k  -c:a copy  -f mp4  \"/o/x.mp4\""},
      {"h264 aac fallback preview", audio, VideoCodec::kAvc, AudioCodec::kAac, 0, 30,
       "\"/bin/ffmpeg\" -n -r 30.000000" + v + a +
           " -bsf:a aac_adtstoasc -c:v copy  -c:v copy  -c:a copy  -t 30.000000  -f mp4  \"/o/x.mp4\""},
      {"h265 aac first", audio, VideoCodec::kHevc, AudioCodec::kAac, 1, 0,
       "\"/bin/ffmpeg\" -n -r 30.000000" + v + a + " -c:v copy  -tag:v hvc1  -c:a copy  \"/o/x.mp4\""},
      {"h264 pcm first", audio, VideoCodec::kAvc, AudioCodec::kPcm, 1, 0,
       "\"/bin/ffmpeg\" -n -r 30.000000" + v + a +
           " -c:v h264_videotoolbox  -b:v 3000k  -c:a copy  -f mov  \"/o/x.mp4\""},
      {"h264 no audio file", dir.file("missing.aac"), VideoCodec::kAvc, AudioCodec::kAac, 1, 0,
       "\"/bin/ffmpeg\" -n -r 30.000000" + v + " -c:v h264_videotoolbox  -b:v 3000k  -c:a copy  -f mp4  \"/o/x.mp4\""},
      {"other video, other type", audio, VideoCodec::kNone, AudioCodec::kAac, 7, 0,
       "\"/bin/ffmpeg\" -n -r 30.000000" + v + a + " -c:v copy  -c:a copy  \"/o/x.mp4\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoder.getCommand(video, c.audioPath, 30, "/o/x.mp4", c.videoCodec, c.audioCodec, c.seconds, c.type),
              c.expected)
        << c.name;
    // The argument vector holds the same words, each path whole and unquoted.
    const auto arguments =
        encoder.getArguments(video, c.audioPath, 30, "/o/x.mp4", c.videoCodec, c.audioCodec, c.seconds, c.type);
    EXPECT_EQ(arguments.front(), "/bin/ffmpeg") << c.name;
    EXPECT_EQ(arguments.back(), "/o/x.mp4") << c.name;
  }
}

// What the stand-ins below answer when asked for their encoders: the
// hardware one is there, so their first attempt runs.
#define LISTS_HARDWARE_ENCODER \
  "[ \"$1\" = -hide_banner ] && { printf 'Encoders:\\n ------\\n V....D h264_videotoolbox VT\\n'; exit 0; }\n"

class Mp4EncoderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    video = dir.file("v.h264");
    testing_support::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "2", "-c:v", "libx264",
                                "-preset", "ultrafast", "-bf", "0", "-f", "h264", video});
    config = std::make_shared<media::mp4::Mp4RepairConfig>();
    config->frameRate = 25;
    config->audioType = media::mp4::AudioCodec::kNone;
    encoder.setFFMPEGBinary(testing_support::BinDir() + "/ffmpeg");
  }
  TempDir dir;
  std::string video;
  std::shared_ptr<media::mp4::Mp4RepairConfig> config;
  Mp4Encoder encoder;
};

TEST_F(Mp4EncoderRun, HostileOutputNameIsTakenLiterally) {
  const std::string output = dir.file("a \"quote\" $(touch pwned) `touch pwned2`.mp4");
  ASSERT_EQ(encoder.encode(video, dir.file("none.aac"), config, output, 0), 0);
  EXPECT_TRUE(testing_support::Opens(output));
  EXPECT_FALSE(fs::exists(dir.file("pwned")));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  // The first attempt asks for a hardware encoder: where this ffmpeg lacks
  // it, the attempt is skipped and only the copy runs.
  const auto encoders = media::mp4::EncodersOf(testing_support::BinDir() + "/ffmpeg");
  ASSERT_TRUE(encoders.has_value()) << "ffmpeg listed no encoders";
  const bool hasHardwareEncoder = encoders->count("h264_videotoolbox") != 0;
  ASSERT_EQ(encoder.lastCommands().size(), hasHardwareEncoder ? 2u : 1u);
  EXPECT_EQ(encoder.skippedAttempts().size(), hasHardwareEncoder ? 0u : 1u);
  EXPECT_NE(encoder.lastCommands().back().find("-c:v copy  -c:v copy"), std::string::npos);
}

TEST(FfmpegEncoderList, ReadsTheProgramsOwnListing) {
  const testing_support::ProgramRun run = testing_support::Run("ffmpeg", {"-hide_banner", "-encoders"});
  ASSERT_EQ(run.exitStatus, 0);
  const auto names = media::mp4::ParseEncoderList(run.out);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->count("libx264"), 1u);
  EXPECT_EQ(names->count("aac"), 1u);
  // The legend above the dashes names flags, not encoders.
  EXPECT_EQ(names->count("="), 0u);
  EXPECT_FALSE(media::mp4::ParseEncoderList("Unrecognized option 'encoders'.\n").has_value());
  EXPECT_FALSE(media::mp4::ParseEncoderList("").has_value());
}

TEST_F(Mp4EncoderRun, RefusesMissingInputsAndTakenOutputs) {
  EXPECT_EQ(encoder.encode(dir.file("no.h264"), dir.file("no.aac"), config, dir.file("o.mp4"), 0), 5);
  testing_support::WriteFile(dir.file("taken.mp4"), {7});
  EXPECT_EQ(encoder.encode(video, "", config, dir.file("taken.mp4"), 0), Mp4Encoder::kOutputExists);
  EXPECT_EQ(testing_support::ReadFile(dir.file("taken.mp4")), std::vector<uint8_t>{7});
}

// A program that takes long: stop ends it, the fallback is skipped and no
// partial output is left.
TEST_F(Mp4EncoderRun, StopDuringTheFirstRun) {
  const std::string slow = dir.file("slow-ffmpeg");
  testing_support::WriteFile(slow, {});
  {
    FILE* f = fopen(slow.c_str(), "w");
    fputs("#!/bin/sh\n" LISTS_HARDWARE_ENCODER "for last; do :; done\necho partial > \"$last\"\nexec sleep 30\n", f);
    fclose(f);
  }
  fs::permissions(slow, fs::perms::owner_all);
  encoder.setFFMPEGBinary(slow);
  const std::string output = dir.file("out.mp4");
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    encoder.stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const int status = encoder.encode(video, "", config, output, 0);
  stopper.join();
  EXPECT_EQ(status, SIGTERM) << "the run ends by SIGTERM and reports its signal";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(encoder.lastCommands().size(), 1u);
  EXPECT_FALSE(fs::exists(output));
}

// A stand-in for ffmpeg that counts twenty ticks of 50 ms beside its output
// and then writes the output.
std::string WriteTickingProgram(TempDir& dir) {
  const std::string path = dir.file("ticking-ffmpeg");
  FILE* f = fopen(path.c_str(), "w");
  fputs("#!/bin/sh\n" LISTS_HARDWARE_ENCODER
        "for last; do :; done\ni=0\nwhile [ $i -lt 20 ]; do echo $i >> \"$last.ticks\"; sleep 0.05; "
        "i=$((i+1)); done\necho done > \"$last\"\n",
        f);
  fclose(f);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

size_t LinesIn(const std::string& path) {
  const std::vector<uint8_t> bytes = testing_support::ReadFile(path);
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Pause holds the child where it is, also one that starts after the pause;
// resume lets it finish; the watch is called while it runs.
TEST_F(Mp4EncoderRun, PauseHoldsTheRunningChild) {
  encoder.setFFMPEGBinary(WriteTickingProgram(dir));
  const std::string output = dir.file("out.mp4");
  std::atomic<int> watched{0};
  encoder.pause();
  int status = -1;
  std::thread run([&] { status = encoder.encode(video, false, config, output, 0, [&watched] { ++watched; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_LE(LinesIn(output + ".ticks"), 4u) << "the child ran on while paused";
  encoder.resume();
  run.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(LinesIn(output + ".ticks"), 20u);
  EXPECT_TRUE(fs::exists(output));
  EXPECT_GE(watched.load(), 7);
}

// Stop ends a held child at once and leaves no output.
TEST_F(Mp4EncoderRun, StopEndsAHeldChild) {
  encoder.setFFMPEGBinary(WriteTickingProgram(dir));
  const std::string output = dir.file("out.mp4");
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    encoder.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    encoder.stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const int status = encoder.encode(video, false, config, output, 0, nullptr);
  stopper.join();
  EXPECT_EQ(status, SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_LT(LinesIn(output + ".ticks"), 20u);
  EXPECT_FALSE(fs::exists(output));
}

// A stand-in for ffmpeg that answers the encoder question with `listing`
// (and `listingStatus`), counting each question in "<program>.asked"; a run
// appends its arguments to "<program>.runs", fails when asked for the
// hardware encoder and otherwise writes its output.
std::string WriteListingProgram(TempDir& dir, const std::string& name, const std::string& listing, int listingStatus) {
  const std::string path = dir.file(name);
  FILE* f = fopen(path.c_str(), "w");
  fprintf(f,
          "#!/bin/sh\nif [ \"$1\" = -hide_banner ]; then echo x >> \"$0.asked\"; printf '%s'; exit %d; fi\n"
          "for last; do :; done\necho \"$*\" >> \"$0.runs\"\n"
          "case \"$*\" in *h264_videotoolbox*) exit 1;; esac\necho done > \"$last\"\n",
          listing.c_str(), listingStatus);
  fclose(f);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// An attempt whose encoder the program lacks never starts; its command and
// the reason are kept for the log. A program that does not say what it has
// gets every attempt, and the question is asked once per program.
TEST_F(Mp4EncoderRun, AttemptNeedingAMissingEncoderIsSkipped) {
  const std::string legend = "Encoders:\\n V..... = Video\\n ------\\n V....D libx264  H.264\\n";
  struct Case {
    const char* name;
    std::string listing;
    int listingStatus;
    VideoCodec video;
    size_t asked;  // questions over two encodes
    size_t runs;   // runs of one encode
    bool skipped;
  };
  const Case cases[] = {
      {"lacks the hardware encoder", legend, 0, VideoCodec::kAvc, 1, 1, true},
      {"has the hardware encoder", legend + " V....D h264_videotoolbox  VT\\n", 0, VideoCodec::kAvc, 1, 2, false},
      {"does not answer", "Unrecognized option", 1, VideoCodec::kAvc, 1, 2, false},
      {"copies anyway (H.265)", legend, 0, VideoCodec::kHevc, 0, 1, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string program =
        WriteListingProgram(dir, "listing-ffmpeg-" + std::to_string(index), c.listing, c.listingStatus);
    encoder.setFFMPEGBinary(program);
    config->videoType = c.video;
    for (int round = 0; round < 2; ++round) {
      const std::string output = dir.file("out-" + std::to_string(index) + "-" + std::to_string(round) + ".mp4");
      EXPECT_EQ(encoder.encode(video, "", config, output, 0), 0) << c.name;
      EXPECT_TRUE(fs::exists(output)) << c.name;
      EXPECT_EQ(encoder.lastCommands().size(), c.runs) << c.name;
      ASSERT_EQ(encoder.skippedAttempts().size(), c.skipped ? 1u : 0u) << c.name;
      if (c.skipped) {
        const std::string& note = encoder.skippedAttempts().front();
        EXPECT_TRUE(note.starts_with("this ffmpeg has no h264_videotoolbox encoder: ")) << note;
        EXPECT_NE(note.find("\"" + program + "\" -n -r 25.000000 -i \"" + video + "\" -c:v h264_videotoolbox "),
                  std::string::npos)
            << note;
      }
    }
    EXPECT_EQ(LinesIn(program + ".asked"), c.asked) << c.name;
    EXPECT_EQ(LinesIn(program + ".runs"), 2 * c.runs) << c.name;
    ++index;
  }
}

}  // namespace
