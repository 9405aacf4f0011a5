// A save reads the frames where they lie in the damaged file (ffmpeg gets a
// small head with an index, followed by the damaged file itself). Where the
// damaged file's path cannot be named that way (it holds a '|'), the frames
// go through a pipe as a timestamped stream instead. Both ways must give the
// same result, packet for packet: the index carries every time the stream did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "mp4/FfmpegEncoderList.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct Clip {
  const char* name;
  void (*make)(const std::string& path);  // null: corpusName from the corpus
  const char* corpusName;
};

const char* const kSound = "aevalsrc=exprs='0.4*sin(2*PI*700*t)*lt(mod(t\\,1)\\,0.3)+0.1*(2*random(0)-1)':s=48000";

const Clip kClips[] = {
    {"h264_bframes_aac",
     [](const std::string& path) {
       MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", kSound, "-t", "6", "-ac",
                  "2", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-c:a", "aac", path});
     },
     nullptr},
    {"h265_aac",
     [](const std::string& path) {
       MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i", kSound, "-t", "6", "-ac",
                  "2", "-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error:keyint=30", "-tag:v",
                  "hvc1", "-c:a", "aac", path});
     },
     nullptr},
    {"h264_sowt",
     [](const std::string& path) {
       MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30000/1001", "-f", "lavfi", "-i", kSound, "-t", "6",
                  "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "15", "-pix_fmt", "yuv420p",
                  "-c:a", "pcm_s16le", "-f", "mov", path});
     },
     nullptr},
    {"gopro_telemetry", nullptr, "gpmf-parser_hero7.mp4"},
    {"iphone_lpcm", nullptr, "lychee_train.mov"},
};

struct Damage {
  const char* name;
  void (*apply)(const std::string& path);
  // Behind a loss the times may be ones an index cannot hold (gaps in
  // fixed-size PCM sound, frames whose decode times would not rise): such a
  // save may take the pipe, and then both results are the same anyway.
  bool mayTakeThePipe;
};

const Damage kDamages[] = {
    {"cut_short", [](const std::string& path) { TruncateTo(path, FileSize(path) * 7 / 10); }, false},
    {"sectors_lost",
     [](const std::string& path) {
       const int64_t size = FileSize(path);
       for (int i = 1; i <= 3; ++i) ZeroRange(path, size * i / 4, 65536);
     },
     true},
};

struct Case {
  const Clip* clip;
  const Damage* damage;
};

void PrintTo(const Case& value, std::ostream* os) {
  *os << value.clip->name << " " << value.damage->name;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each stream's packets in order, stream after stream: how the muxer
// interleaves them may differ with how the packets came in.
std::vector<std::string> Packets(const std::string& path) {
  const ProgramRun run = Run("ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pts,dts,size,flags", "-of",
                                         "csv", path});
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find(',', 7)) < b.substr(0, b.find(',', 7));
  });
  return lines;
}

class InPlaceSave : public ::testing::TestWithParam<Case> {
 protected:
  // Repairs damaged with the sample into folder/out; returns the log.
  std::string repair(const std::string& damaged, const std::string& sample, const std::string& folder) {
    setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
    const ProgramRun run = testing_support::Run(BinDir() + "/reelfix", {"repair", damaged, "--sample", sample, "-o", folder + "/out"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return ReadText(folder + "/state/reelfix/KqVideoRepair.log");
  }

  TempDir dir;
};

TEST_P(InPlaceSave, GivesWhatThePipedStreamGives) {
  const Case& c = GetParam();
  std::string original = c.clip->make ? dir.file("original.mp4") : CorpusFile(c.clip->corpusName);
  if (c.clip->make) c.clip->make(original);
  const std::string inPlaceFolder = dir.file("in place");
  const std::string pipedFolder = dir.file("piped|way");
  fs::create_directories(inPlaceFolder);
  fs::create_directories(pipedFolder);
  const std::string name = "clip" + fs::path(original).extension().string();
  for (const std::string& folder : {inPlaceFolder, pipedFolder}) {
    CopyFile(original, folder + "/" + name);
    c.damage->apply(folder + "/" + name);
  }
  const std::string damagedBytes = Sha1OfFile(inPlaceFolder + "/" + name);

  const std::string inPlaceLog = repair(inPlaceFolder + "/" + name, original, inPlaceFolder);
  const std::string pipedLog = repair(pipedFolder + "/" + name, original, pipedFolder);

  if (!c.damage->mayTakeThePipe) {
    EXPECT_NE(inPlaceLog.find("-i \"concat:"), std::string::npos) << "the frames were not read in place";
    EXPECT_EQ(inPlaceLog.find("pipe:3"), std::string::npos) << "the save fell back to the pipe";
  }
  EXPECT_NE(pipedLog.find("-i \"pipe:3\""), std::string::npos);
  EXPECT_EQ(pipedLog.find("concat:"), std::string::npos);
  // The first attempt of an H.264 save asks for a hardware encoder. Where
  // this ffmpeg lacks it, the log names the attempt as skipped, with its
  // command, and no command that ran asks for it.
  const auto encoders = media::mp4::EncodersOf(BinDir() + "/ffmpeg");
  ASSERT_TRUE(encoders.has_value());
  if (encoders->count("h264_videotoolbox") == 0) {
    for (const std::string* log : {&inPlaceLog, &pipedLog}) {
      if (std::string(c.clip->name).starts_with("h264")) {
        EXPECT_NE(log->find("ffmpeg attempt skipped, this ffmpeg has no h264_videotoolbox encoder: \"" + BinDir() +
                            "/ffmpeg\" -n -r "),
                  std::string::npos)
            << *log;
      }
      std::istringstream lines(*log);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("ffmpeg:") != std::string::npos) {
          EXPECT_EQ(line.find("h264_videotoolbox"), std::string::npos) << line;
        }
      }
    }
  }
  // The damaged file is read, never written; the head goes away.
  EXPECT_EQ(Sha1OfFile(inPlaceFolder + "/" + name), damagedBytes);
  for (const auto& entry : fs::directory_iterator(inPlaceFolder + "/out"))
    EXPECT_EQ(entry.path().filename().string(), name) << "left behind";

  const std::vector<std::string> inPlace = Packets(inPlaceFolder + "/out/" + name);
  const std::vector<std::string> piped = Packets(pipedFolder + "/out/" + name);
  ASSERT_GT(inPlace.size(), 30u);
  ASSERT_EQ(inPlace.size(), piped.size());
  for (size_t i = 0; i < inPlace.size(); ++i) ASSERT_EQ(inPlace[i], piped[i]) << "packet " << i;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Clip& clip : kClips)
    for (const Damage& damage : kDamages) cases.push_back({&clip, &damage});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Clips, InPlaceSave, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.clip->name) + "_" + info.param.damage->name;
                         });

}  // namespace
