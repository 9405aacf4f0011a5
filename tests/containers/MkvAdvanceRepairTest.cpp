// The Matroska repairer: damaged copies of files that ffmpeg makes at test
// time and of a real recording, repaired through the engine as a host would,
// plus the edge cases that only a direct call reaches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "EbmlReader.h"
#include "KQPath.h"
#include "MkvAdvanceRepair.h"
#include "support/MediaChecks.h"
#include "support/ReelfixBinding.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

const std::string kCluster = "\x1F\x43\xB6\x75";

int64_t find(const std::vector<uint8_t>& bytes, const std::string& text, int64_t from = 0) {
  if (from < 0) return -1;
  const std::vector<uint8_t> pattern(text.begin(), text.end());
  const auto it = std::search(bytes.begin() + from, bytes.end(), pattern.begin(), pattern.end());
  return it == bytes.end() ? -1 : it - bytes.begin();
}

// End of the element that starts at `at`.
int64_t elementEnd(const std::vector<uint8_t>& bytes, int64_t at) {
  ebml::ElementHeader header;
  if (!ebml::ParseHeader(bytes.data() + at, bytes.size() - at, header)) return -1;
  return at + header.headerLength() + static_cast<int64_t>(header.size);
}

// Packets of `stream` lying wholly in [from, to).
int Survivors(const std::string& path, const std::string& stream, int64_t from, int64_t to) {
  int count = 0;
  for (const PacketInfo& packet : ListPackets(path, stream))
    if (packet.pos >= from && packet.pos + packet.size <= to) ++count;
  return count;
}

class MkvRepair : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto make = [&](const std::string& name, const std::string& source, const std::string& seconds) {
      MakeH264AacClip(dir_->file(name), source, seconds, {"-b:a", "128k"});
    };
    make("healthy.mkv", "testsrc2", "8");
    make("sample.mkv", "mandelbrot", "2");
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string healthy() { return dir_->file("healthy.mkv"); }
  static std::string sample() { return dir_->file("sample.mkv"); }

  // Repairs `damaged` with the sample through the engine; the result must
  // decode cleanly and the inputs stay untouched.
  std::string RepairClean(const std::string& damaged) {
    const std::string before = Sha1OfFile(damaged) + Sha1OfFile(sample());
    const ManagerRepair repair = RepairWithManager(damaged, sample(), work_.path());
    EXPECT_EQ(repair.result, 0);
    EXPECT_EQ(Sha1OfFile(damaged) + Sha1OfFile(sample()), before);
    EXPECT_FALSE(repair.output.empty());
    EXPECT_EQ(DecodeErrors(repair.output), std::vector<std::string>{});
    return repair.output;
  }

  static TempDir* dir_;
  TempDir work_;
};
TempDir* MkvRepair::dir_ = nullptr;

struct Damage {
  const char* name;
  // Damages the copy at `path` of `healthy` and returns the byte range of
  // `healthy` whose frames survive it.
  std::pair<int64_t, int64_t> (*apply)(const std::string& path, const std::vector<uint8_t>& healthy);
};

// How the case reads in test names and failure messages.
void PrintTo(const Damage& value, std::ostream* os) {
  *os << value.name;
}

const Damage kDamages[] = {
    {"FirstSectorsLost",
     [](const std::string& path, const std::vector<uint8_t>& bytes) {
       ZeroRange(path, 0, 65536);
       // Frames come back from the first Cluster after the lost bytes on.
       return std::pair<int64_t, int64_t>{find(bytes, kCluster, 65536), bytes.size()};
     }},
    {"EbmlHeaderZeroed",
     [](const std::string& path, const std::vector<uint8_t>& bytes) {
       ZeroRange(path, 0, find(bytes, "\x18\x53\x80\x67"));
       return std::pair<int64_t, int64_t>{0, bytes.size()};
     }},
    {"SegmentHeaderZeroed",
     [](const std::string& path, const std::vector<uint8_t>& bytes) {
       ZeroRange(path, 0, find(bytes, "\x11\x4D\x9B\x74"));
       return std::pair<int64_t, int64_t>{0, bytes.size()};
     }},
    {"SeekHeadZeroed",
     [](const std::string& path, const std::vector<uint8_t>& bytes) {
       // Everything up to Info; Info's ID also appears inside the SeekHead.
       ZeroRange(path, 0, find(bytes, "\x15\x49\xA9\x66", elementEnd(bytes, find(bytes, "\x11\x4D\x9B\x74"))));
       return std::pair<int64_t, int64_t>{0, bytes.size()};
     }},
    {"CuesRemoved",
     [](const std::string& path, const std::vector<uint8_t>& bytes) {
       int64_t cues = -1;
       for (int64_t at = 0; (at = find(bytes, "\x1C\x53\xBB\x6B", at + 1)) >= 0;) cues = at;
       TruncateTo(path, cues);
       return std::pair<int64_t, int64_t>{0, cues};
     }},
    {"GarbageBetweenClusters",
     [](const std::string& path, const std::vector<uint8_t>& bytes) {
       const int64_t third = find(bytes, kCluster, find(bytes, kCluster, find(bytes, kCluster) + 4) + 4);
       InsertGarbage(path, third, 10000, 7);
       return std::pair<int64_t, int64_t>{0, bytes.size()};
     }},
    {"CutShort",
     [](const std::string& path, const std::vector<uint8_t>& bytes) {
       const int64_t cut = static_cast<int64_t>(bytes.size()) * 2 / 3 + 101;
       TruncateTo(path, cut);
       return std::pair<int64_t, int64_t>{0, cut};
     }},
};

class MkvDamage : public MkvRepair, public ::testing::WithParamInterface<Damage> {};

TEST_P(MkvDamage, RepairDecodesAndKeepsTheSurvivingFrames) {
  const std::string damaged = work_.file("damaged.mkv");
  CopyFile(healthy(), damaged);
  const auto [from, to] = GetParam().apply(damaged, ReadFile(healthy()));
  ASSERT_GE(from, 0);
  chmod(damaged.c_str(), 0444);
  const std::string output = RepairClean(damaged);
  for (const std::string stream : {"v:0", "a:0"}) {
    const int survived = Survivors(healthy(), stream, from, to);
    ASSERT_GT(survived, 0) << stream;
    EXPECT_GE(CountPackets(output, stream), survived * 99 / 100) << stream << " of " << survived;
  }
  struct stat info {};
  ASSERT_EQ(stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

INSTANTIATE_TEST_SUITE_P(Damages, MkvDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MkvRepair, EbmlHeaderLossGivesTheSampleHeaderAndTheDamagedSegment) {
  const std::vector<uint8_t> bytes = ReadFile(healthy());
  const int64_t segment = find(bytes, "\x18\x53\x80\x67");
  const std::string damaged = work_.file("damaged.mkv");
  CopyFile(healthy(), damaged);
  ZeroRange(damaged, 0, segment);
  const std::string output = RepairClean(damaged);
  // ffmpeg writes the same EBML header for both files, so the repair gives
  // back the healthy file byte for byte.
  const std::vector<uint8_t> sampleBytes = ReadFile(sample());
  std::vector<uint8_t> expected(sampleBytes.begin(), sampleBytes.begin() + find(sampleBytes, "\x18\x53\x80\x67"));
  expected.insert(expected.end(), bytes.begin() + segment, bytes.end());
  EXPECT_TRUE(ReadFile(output) == expected);
}

TEST_F(MkvRepair, TransplantedSegmentSizeDescribesTheOutput) {
  // The sample is far shorter than the damaged file; its Segment size must
  // not cut the output short.
  const std::string damaged = work_.file("damaged.mkv");
  CopyFile(healthy(), damaged);
  ZeroRange(damaged, 0, 65536);
  const std::string output = RepairClean(damaged);
  const std::vector<uint8_t> bytes = ReadFile(output);
  const int64_t segment = find(bytes, "\x18\x53\x80\x67");
  ebml::ElementHeader header;
  ASSERT_TRUE(ebml::ParseHeader(bytes.data() + segment, bytes.size() - segment, header));
  EXPECT_TRUE(header.unknownSize ||
              header.size == static_cast<uint64_t>(bytes.size() - segment - header.headerLength()));
  // The sample's SeekHead would point into the sample; it is voided.
  EXPECT_EQ(find(bytes, "\x11\x4D\x9B\x74"), -1);
}

TEST_F(MkvRepair, NotificationsFollowTheRepairStages) {
  const std::string damaged = work_.file("damaged.mkv");
  CopyFile(healthy(), damaged);
  ZeroRange(damaged, 0, 65536);
  const ManagerRepair repair = RepairWithManager(damaged, sample(), work_.path());
  EXPECT_EQ(repair.result, 0);
  EXPECT_EQ(repair.calls,
            (std::vector<std::string>{"N0:1", "Start", "N0:5", "N0:20", "N0:80", "N0:99", "Finish", "N0:100"}));
}

TEST_F(MkvRepair, RealRecordingComesBackAfterDamage) {
  // A live recording: unknown-size Segment, no Cues. The original itself
  // makes the null muxer warn about timestamps; only other errors count.
  const std::string original = CorpusFile("mediabunny_annex-b-avc.mkv");
  const std::vector<uint8_t> bytes = ReadFile(original);
  const int total = CountPackets(original, "v:0");
  const std::vector<std::string> tolerated = {"non monotonically increasing dts"};
  struct Case {
    const char* name;
    void (*apply)(const std::string&);
    int64_t survivingFrom;
  };
  const Case cases[] = {
      {"first sectors lost", [](const std::string& p) { ZeroRange(p, 0, 65536); }, find(bytes, kCluster, 65536)},
      {"garbage between clusters",
       [](const std::string& p) { InsertGarbage(p, find(ReadFile(p), kCluster, FileSize(p) / 2), 4096, 3); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string damaged = work.file("recording.mkv");
    CopyFile(original, damaged);
    c.apply(damaged);
    const ManagerRepair repair = RepairWithManager(damaged, original, work.path());
    ASSERT_EQ(repair.result, 0);
    EXPECT_EQ(DecodeErrors(repair.output, tolerated), std::vector<std::string>{});
    int survived = 0;
    for (const PacketInfo& packet : ListPackets(original, "v:0")) survived += packet.pos >= c.survivingFrom;
    EXPECT_GE(CountPackets(repair.output, "v:0"), survived * 99 / 100) << "of " << total;
  }
}

// Direct calls: inputs that are too short, lie about sizes, or are missing.
class MkvRepairer : public MkvRepair {
 protected:
  int RepairPair(const std::string& damaged, const std::string& sampleFile) {
    repairer_.SetVideoPath(KQPath::s2ws(damaged).c_str(), KQPath::s2ws(sampleFile).c_str());
    return repairer_.Repair();
  }
  std::wstring Output(const std::string& damaged) {
    std::filesystem::create_directories(out());
    return repairer_.GetRepairedVideo(KQPath::s2ws(damaged).c_str(), KQPath::s2ws(out()).c_str(), {0});
  }
  std::string out() const { return work_.path() + "/out"; }
  MkvAdvanceRepair repairer_;
};

TEST_F(MkvRepairer, UnusableInputsAreRefused) {
  const std::string empty = work_.file("empty.mkv");
  WriteFile(empty, {});
  const std::string tiny = work_.file("tiny.mkv");
  WriteFile(tiny, {0x1A, 0x45, 0xDF});
  // An EBML header, then a Segment whose SeekHead claims far more bytes
  // than the file holds.
  const std::string liar = work_.file("liar.mkv");
  WriteFile(liar, {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x4D,
                   0x9B, 0x74, 0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x4D, 0xBB, 0x80});
  struct Case {
    std::string damaged, sample;
    int result;
  } cases[] = {
      {healthy(), "", -1},     // no sample path
      {healthy(), empty, -2},  // an empty sample
      {healthy(), work_.file("missing.mkv"), -2},
      {work_.file("missing.mkv"), sample(), -1},
      {tiny, sample(), 0},  // shorter than any header: scanned, nothing found
      {empty, sample(), 0},
      {liar, sample(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged + " / " + c.sample);
    EXPECT_EQ(RepairPair(c.damaged, c.sample), c.result);
    if (c.result == 0) {
      EXPECT_EQ(repairer_.foundElement(), 0u);
      EXPECT_EQ(Output(c.damaged), L"");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(out()));
}

TEST_F(MkvRepairer, StopWhilePausedRemovesThePartialOutputAndDestroyKeepsItUsable) {
  const std::string damaged = work_.file("damaged.mkv");
  CopyFile(healthy(), damaged);
  ZeroRange(damaged, 0, 65536);
  ASSERT_EQ(RepairPair(damaged, sample()), 0);
  EXPECT_EQ(repairer_.foundElement(), ebml::kCluster);

  repairer_.Pause(0);
  std::wstring result = L"unset";
  std::thread worker([&] { result = Output(damaged); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(result, L"unset");  // still waiting at the pause gate
  repairer_.Stop(0);
  worker.join();
  EXPECT_EQ(result, L"");
  EXPECT_TRUE(std::filesystem::is_empty(out()));

  repairer_.Destroy();
  ASSERT_EQ(RepairPair(damaged, sample()), 0);
  const std::wstring again = Output(damaged);
  ASSERT_FALSE(again.empty());
  EXPECT_TRUE(DecodeErrors(KQPath::ws2s(again)).empty());
}

}  // namespace
