// General repair end to end: real clips made by ffmpeg, damaged the ways a
// remux can mend, repaired through the loaded engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <sstream>

#include "support/ManagerFixture.h"
#include "support/PacketList.h"

namespace {

using namespace testing_support;

// The three damages applied to a healthy clip: garbage added at the end, a cut through a video
// packet, and the container's index removed by truncating at it.
enum class Damage { GarbageAppended, CutMidPacket, IndexDropped };

// name is the test name; codecs are the encoder arguments passed to MakeClip.
struct RepairCase {
  const char* name;
  const char* extension;
  std::vector<std::string> codecs;
  Damage damage;
};

// How the case reads in test names and failure messages.
void PrintTo(const RepairCase& value, std::ostream* os) {
  *os << value.name;
}

// Byte offset of the last occurrence of `text` when `last` is set, otherwise of the first; -1 when
// it does not occur.
int64_t find(const std::vector<uint8_t>& bytes, const std::string& text, bool last) {
  const std::vector<uint8_t> needle(text.begin(), text.end());
  const auto it = last ? std::find_end(bytes.begin(), bytes.end(), needle.begin(), needle.end())
                       : std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return it == bytes.end() ? -1 : it - bytes.begin();
}

class GeneralRepair : public ManagerFixture, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(GeneralRepair, ResultOpensAndHoldsTheFramesThatSurvived) {
  const RepairCase& c = GetParam();
  const std::string healthy = dir.file(std::string("healthy.") + c.extension);
  const std::string damaged = dir.file(std::string("damaged.") + c.extension);
  MakeClip(healthy, 4, c.codecs);
  CopyFile(healthy, damaged);

  const std::vector<PacketInfo> packets = ListPackets(healthy, "v:0");
  // More than 90 video packets keep the 60 % cut point and the 99 % allowance meaningful.
  ASSERT_GT(packets.size(), 90u);
  // Garbage after the end and a dropped index remove no frames, so every packet is expected back
  // unless the cut lowers this.
  size_t survived = packets.size();
  switch (c.damage) {
    case Damage::GarbageAppended:
      AppendGarbage(damaged, 65536);
      break;
    case Damage::CutMidPacket: {
      // Cut inside the packet found 60 % into the stream.
      const PacketInfo& at = packets[packets.size() * 6 / 10];
      // The cut falls halfway through that packet; with 100 packets that is packet 60, and only
      // packets ending at or before the cut count as survivors.
      TruncateTo(damaged, at.pos + at.size / 2);
      survived = std::count_if(packets.begin(), packets.end(),
                               [&](const PacketInfo& p) { return p.pos + p.size <= at.pos + at.size / 2; });
      break;
    }
    case Damage::IndexDropped: {
      // AVI keeps its index in a trailing "idx1" chunk, Matroska in Cues (1C 53 BB 6B).
      const std::vector<uint8_t> bytes = ReadFile(damaged);
      // The last occurrence is taken and the file is cut right at it, removing the index and
      // everything after it.
      const int64_t index =
          std::string(c.extension) == "avi" ? find(bytes, "idx1", true) : find(bytes, "\x1c\x53\xbb\x6b", true);
      // Greater than 0 also rejects the -1 of a miss.
      ASSERT_GT(index, 0);
      TruncateTo(damaged, index);
      break;
    }
  }
  const std::string before = Sha1OfFile(damaged);

  // The repair must leave the damaged file as it was; the result must open and hold at least 99 %
  // of the surviving frames and no more than the healthy clip had.
  ASSERT_EQ(manager->GeneralRepair(W(damaged).c_str()), 0);
  const std::string result = previewOf(damaged);
  ASSERT_TRUE(Opens(result)) << result;
  const int frames = CountPackets(result, "v:0");
  EXPECT_GE(frames, static_cast<int>(survived * 99 / 100)) << "of " << survived << " surviving frames";
  EXPECT_LE(frames, static_cast<int>(packets.size()));
  EXPECT_EQ(Sha1OfFile(damaged), before);

  // SaveAs writes under the damaged file's name inside out/, byte for byte the preview.
  ASSERT_EQ(manager->SaveAs(W(dir.file("out")).c_str(), W(damaged).c_str()), 0);
  EXPECT_EQ(Sha1OfFile(dir.file(std::string("out/damaged.") + c.extension)), Sha1OfFile(result));
}

const std::vector<std::string> kMpeg4Aac = {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"};
// +faststart puts the MP4/MOV index at the front, so the cut cases keep it; the lists without it
// leave the index at the end.
const std::vector<std::string> kMpeg4AacStart = {"-c:v", "mpeg4", "-q:v",      "5",
                                                 "-c:a", "aac",   "-movflags", "+faststart"};
// 3GP also gets 16 kHz mono audio.
const std::vector<std::string> k3gp = {"-c:v", "mpeg4", "-q:v", "5", "-c:a",      "aac",
                                       "-ar",  "16000", "-ac",  "1", "-movflags", "+faststart"};
const std::vector<std::string> kTransport = {"-c:v", "mpeg2video", "-q:v", "5", "-c:a", "mp2"};
const std::vector<std::string> kAvi = {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "libmp3lame"};
const std::vector<std::string> kFlv = {"-c:v", "flv", "-q:v", "5", "-c:a", "aac"};

INSTANTIATE_TEST_SUITE_P(Containers, GeneralRepair,
                         ::testing::Values(RepairCase{"mov_garbage", "mov", kMpeg4Aac, Damage::GarbageAppended},
                                           RepairCase{"mov_cut", "mov", kMpeg4AacStart, Damage::CutMidPacket},
                                           RepairCase{"mp4_garbage", "mp4", kMpeg4Aac, Damage::GarbageAppended},
                                           RepairCase{"mp4_cut", "mp4", kMpeg4AacStart, Damage::CutMidPacket},
                                           RepairCase{"3gp_cut", "3gp", k3gp, Damage::CutMidPacket},
                                           RepairCase{"m4v_cut", "m4v", kMpeg4AacStart, Damage::CutMidPacket},
                                           RepairCase{"m2ts_garbage", "m2ts", kTransport, Damage::GarbageAppended},
                                           RepairCase{"m2ts_cut", "m2ts", kTransport, Damage::CutMidPacket},
                                           RepairCase{"mts_cut", "mts", kTransport, Damage::CutMidPacket},
                                           RepairCase{"mkv_garbage", "mkv", kMpeg4Aac, Damage::GarbageAppended},
                                           RepairCase{"mkv_cut", "mkv", kMpeg4Aac, Damage::CutMidPacket},
                                           RepairCase{"mkv_no_cues", "mkv", kMpeg4Aac, Damage::IndexDropped},
                                           RepairCase{"avi_cut", "avi", kAvi, Damage::CutMidPacket},
                                           RepairCase{"avi_no_index", "avi", kAvi, Damage::IndexDropped},
                                           RepairCase{"flv_garbage", "flv", kFlv, Damage::GarbageAppended},
                                           RepairCase{"flv_cut", "flv", kFlv, Damage::CutMidPacket}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerFixture, Mp4WithoutItsMoovFailsHonestly) {
  const std::string healthy = dir.file("healthy.mp4");
  const std::string damaged = dir.file("damaged.mp4");
  MakeClip(healthy, 3, kMpeg4Aac);  // moov at the end, as cameras write it
  CopyFile(healthy, damaged);
  const std::vector<uint8_t> bytes = ReadFile(damaged);
  const int64_t moov = find(bytes, "moov", true);
  ASSERT_GT(moov, 4);
  // Cutting 4 bytes before "moov" removes the box from its 4-byte size field on, so no index
  // remains; the repair must fail with no preview, no saved file, an empty RepairedVideo folder
  // and the input unchanged.
  TruncateTo(damaged, moov - 4);
  const std::string before = Sha1OfFile(damaged);

  EXPECT_EQ(manager->GeneralRepair(W(damaged).c_str()), -1);
  EXPECT_EQ(previewOf(damaged), "");
  EXPECT_EQ(manager->SaveAs(W(dir.file("out")).c_str(), W(damaged).c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/damaged.mp4")));
  EXPECT_TRUE(std::filesystem::is_empty(workDir + "/RepairedVideo"));
  EXPECT_EQ(Sha1OfFile(damaged), before);
}

TEST_F(ManagerFixture, HostilePathRepairsAndSavesAndRunsNothing) {
  // The name mixes quotes, command substitutions, backticks, a semicolon and non-ASCII bytes; if
  // any of it reached a shell, the touch commands would create the marker files checked below.
  const std::string name = "it's \"odd\" $(touch pwned) `touch pwned2` ; caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.mkv";
  const std::string video = dir.file(name);
  MakeClip(video, 2, kMpeg4Aac);
  AppendGarbage(video, 4096);
  const std::string before = Sha1OfFile(video);
  const auto cwd = std::filesystem::current_path();
  // Working in the clip's folder puts any marker a shell might make where the loop looks for it.
  std::filesystem::current_path(dir.path());  // where a shell would have run the commands

  EXPECT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
  const std::string saveFolder = dir.file("saved $(touch pwned3)");
  EXPECT_EQ(manager->SaveAs(W(saveFolder).c_str(), W(video).c_str()), 0);

  // The working folder is restored before the checks, and markers are looked for both in the
  // clip's folder and in the original one.
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(Opens(saveFolder + "/" + name));
  EXPECT_EQ(Sha1OfFile(video), before);
  for (const char* marker : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.file(marker))) << marker;
    EXPECT_FALSE(std::filesystem::exists(cwd / marker)) << marker;
  }
}

}  // namespace
