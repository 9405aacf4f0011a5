// MP3, AC-3, E-AC-3, Opus and ALAC sound beside H.264, in MP4 and MOV as
// ffmpeg writes them: each clip is damaged four ways and repaired with its
// healthy original as the sample. The frames found must be the original's,
// at their exact offsets and in order, and the saved file must play its
// sound with its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "mp4/Mp4FrameSeparator.h"
#include "support/AvSync.h"
#include "support/PacketProbe.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;
using media::mp4::AudioCodec;
namespace fs = std::filesystem;

struct Clip {
  const char* name;
  const char* extension;
  const char* encoder;
  AudioCodec codec;
  // Of the surviving sound frames, the share found exactly. Opus and ALAC
  // frames state no size: a run of them between two video frames can be cut
  // more than one way, and now and then the cut taken is not the encoder's.
  double minShare = 0.99;
};

void PrintTo(const Clip& value, std::ostream* os) {
  *os << value.name;
}

// What a damage left of the original: its intact ranges (original offsets),
// and where foreign bytes went in (the damaged file's offsets behind them
// lie `insertedLength` further on).
struct Damaged {
  std::vector<ByteRange> intact;
  uint64_t insertedAt = 0;
  uint64_t insertedLength = 0;
};

struct Damage {
  const char* name;
  Damaged (*apply)(const std::string& path, ByteRange mdat);
  // Behind lost sectors the picture holds its last frame over the frames
  // lost before the next key frame while the sound goes on: up to 0.6 s out
  // of step for a part of one second, left open here (printed, not held).
  bool syncHeld = true;
};

const Damage kDamages[] = {
    {"power_cut",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t cut = uint64_t(FileSize(path)) * 7 / 10;
       TruncateTo(path, int64_t(cut));
       return Damaged{{{mdat.begin + 8, cut}}};
     }},
    {"sectors_lost",
     [](const std::string& path, ByteRange mdat) {
       // Three runs of 64 KiB read back as zeros, as from a failing card.
       Damaged damaged;
       uint64_t from = mdat.begin + 8;
       for (int i = 1; i <= 3; ++i) {
         const uint64_t at = mdat.begin + (mdat.end - mdat.begin) * i / 4;
         ZeroRange(path, int64_t(at), 65536);
         damaged.intact.push_back({from, at});
         from = at + 65536;
       }
       damaged.intact.push_back({from, mdat.end});
       return damaged;
     },
     false},
    {"head_wiped",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t wiped = mdat.begin + (mdat.end - mdat.begin) / 5;
       ZeroRange(path, 0, int64_t(wiped));
       return Damaged{{{wiped, mdat.end}}};
     }},
    {"foreign_spliced",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t at = mdat.begin + (mdat.end - mdat.begin) * 2 / 5;
       InsertGarbage(path, int64_t(at), 512 * 1024, 7);
       return Damaged{{{mdat.begin + 8, at}, {at, mdat.end}}, at, 512 * 1024};
     }},
};

// Noise over a tone that beeps every second: every sound packet differs.
const char* const kSound = "aevalsrc=exprs='0.4*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.25)+0.2*(2*random(0)-1)':s=48000";

// Frames found in the damaged file, at the original's offsets; what lies in
// foreign bytes keeps an offset no packet has.
std::vector<FrameInfo> AtOriginalOffsets(std::vector<FrameInfo> frames, const Damaged& damaged) {
  for (FrameInfo& frame : frames) {
    if (damaged.insertedLength == 0 || frame.offset < damaged.insertedAt) continue;
    frame.offset = frame.offset >= damaged.insertedAt + damaged.insertedLength ? frame.offset - damaged.insertedLength
                                                                               : UINT64_MAX / 2;
  }
  return frames;
}

bool InFileOrder(const std::vector<FrameInfo>& frames) {
  return std::is_sorted(frames.begin(), frames.end(),
                        [](const FrameInfo& a, const FrameInfo& b) { return a.offset < b.offset; });
}

class CodedSoundRepair : public ::testing::TestWithParam<Clip> {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  }
  TempDir dir;
};

TEST_P(CodedSoundRepair, EverySurvivingFrameComesBackInStep) {
  const Clip& clip = GetParam();
  const std::string original = dir.file(std::string("original.") + clip.extension);
  MakeMedia({"-f",    "lavfi",   "-i",      "testsrc2=size=640x360:rate=25",
             "-f",    "lavfi",   "-i",      kSound,
             "-t",    "10",      "-ac",     "2",
             "-c:v",  "libx264", "-preset", "veryfast",
             "-g",    "25",      "-c:a",    clip.encoder,
             original});
  const auto config = ConfigFromSample(original);
  ASSERT_NE(config, nullptr);
  ASSERT_EQ(config->audioType, clip.codec);
  ASSERT_NE(config->codedSound, nullptr);

  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);
  const int videoStream = ProbeStreamIndex(original, "video");
  std::vector<ByteRange> videoTruth, soundTruth;
  for (const ProbedPacket& p : ProbePackets(original))
    (p.stream == videoStream ? videoTruth : soundTruth).push_back({p.pos, p.pos + p.size});
  ASSERT_GT(soundTruth.size(), 100u);

  for (const Damage& damage : kDamages) {
    const std::string label = std::string(clip.name) + " " + damage.name;
    const std::string damaged = dir.file(std::string(damage.name) + "/damaged." + clip.extension);
    fs::create_directories(fs::path(damaged).parent_path());
    CopyFile(original, damaged);
    const Damaged left = damage.apply(damaged, mdat);

    media::mp4::Mp4FrameSeparator separator(config);
    ASSERT_EQ(separator.setFile(damaged), 0);
    ASSERT_EQ(separator.scan(), 0);
    const uint64_t damagedSize = uint64_t(FileSize(damaged)) - left.insertedLength;
    const std::vector<FrameInfo> soundFound = AtOriginalOffsets(separator.getAudioFrames(), left);
    const StreamMatch sound = CompareFrames(soundFound, soundTruth, left.intact, damagedSize);
    const StreamMatch video =
        CompareFrames(AtOriginalOffsets(separator.getVideoFrames(), left), videoTruth, left.intact, damagedSize);

    const ProgramRun run = testing_support::Run(BinDir() + "/reelfix", {"repair", damaged, "--sample", original, "-o",
                                                                        dir.file(std::string(damage.name) + "/out")});
    ASSERT_EQ(run.exitStatus, 0) << label << ": " << run.err;
    const std::string saved = dir.file(std::string(damage.name) + "/out/damaged." + clip.extension);
    ASSERT_TRUE(fs::exists(saved)) << label;
    const AvSyncReport sync = MeasureAvSync(original, saved);

    std::printf("[ coded sound ] %-28s sound %zu/%zu invented %zu | video %zu/%zu | sync %.3f s (%zu packets)\n",
                label.c_str(), sound.matched, sound.surviving, sound.invented, video.matched, video.surviving,
                sync.worst, sync.matchedPackets);
    EXPECT_GE(sound.share(), clip.minShare) << label;
    // A run cut the wrong way gives about as many frames as it misses.
    EXPECT_LE(double(sound.invented), 2 * double(sound.surviving) * (1 - clip.minShare) + 1) << label;
    EXPECT_TRUE(InFileOrder(separator.getAudioFrames())) << label;
    EXPECT_GE(video.share(), 0.99) << label;
    EXPECT_GT(sync.matchedFrames, 50u) << label;
    EXPECT_GT(sync.matchedPackets, sound.surviving * 9 / 10) << label;
    if (damage.syncHeld) {
      EXPECT_LT(sync.worst, 0.040) << label << " per second of output:" << sync.perSecond;
    }
  }
}

// A damaged file whose path holds '|' cannot be read in place: its frames go
// through the pipe's stream, which carries MP3 and Opus but neither E-AC-3
// nor ALAC. Then the picture is saved alone and the log says why.
TEST_F(CodedSoundRepair, ThePipedSaveCarriesTheSoundItCan) {
  struct Case {
    const char* encoder;
    bool carried;
  };
  for (const Case c : {Case{"libmp3lame", true}, Case{"libopus", true}, Case{"eac3", false}, Case{"alac", false}}) {
    const std::string folder = dir.file(std::string("piped|") + c.encoder);
    fs::create_directories(folder);
    const std::string original = folder + "/original.mp4";
    MakeMedia({"-f",    "lavfi",   "-i",      "testsrc2=size=320x240:rate=25",
               "-f",    "lavfi",   "-i",      kSound,
               "-t",    "3",       "-ac",     "2",
               "-c:v",  "libx264", "-preset", "veryfast",
               "-g",    "25",      "-c:a",    c.encoder,
               original});
    const std::string damaged = folder + "/damaged.mp4";
    CopyFile(original, damaged);
    TruncateTo(damaged, FileSize(damaged) * 7 / 10);
    setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
    const ProgramRun run =
        testing_support::Run(BinDir() + "/reelfix", {"repair", damaged, "--sample", original, "-o", folder + "/out"});
    ASSERT_EQ(run.exitStatus, 0) << c.encoder << ": " << run.err;
    const std::string saved = folder + "/out/damaged.mp4";
    const std::vector<uint8_t> logBytes = ReadFile(folder + "/state/reelfix/KqVideoRepair.log");
    const std::string log(logBytes.begin(), logBytes.end());
    EXPECT_NE(log.find("-i \"pipe:3\""), std::string::npos) << c.encoder;
    EXPECT_GE(ProbeStreamIndex(saved, "video"), 0) << c.encoder;
    EXPECT_EQ(ProbeStreamIndex(saved, "audio") >= 0, c.carried) << c.encoder;
    EXPECT_EQ(log.find("the sound's codec cannot go through the pipe") == std::string::npos, c.carried) << c.encoder;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodedSoundRepair,
                         ::testing::Values(Clip{"mp3_mp4", "mp4", "libmp3lame", AudioCodec::kMp3},
                                           Clip{"mp3_mov", "mov", "libmp3lame", AudioCodec::kMp3},
                                           Clip{"ac3_mp4", "mp4", "ac3", AudioCodec::kAc3},
                                           Clip{"ac3_mov", "mov", "ac3", AudioCodec::kAc3},
                                           Clip{"eac3_mp4", "mp4", "eac3", AudioCodec::kEac3},
                                           Clip{"opus_mp4", "mp4", "libopus", AudioCodec::kOpus, 0.95},
                                           Clip{"alac_mp4", "mp4", "alac", AudioCodec::kAlac, 0.95},
                                           Clip{"alac_mov", "mov", "alac", AudioCodec::kAlac, 0.95}),
                         [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

}  // namespace
