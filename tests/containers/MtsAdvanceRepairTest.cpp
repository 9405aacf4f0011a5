// The transport stream repairer, over the three stored packet layouts
// (188 bytes, 192 with a time code in front, 204 with a trailer): damaged
// copies of streams made by ffmpeg at test time and of real captures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "KQLog.h"
#include "KQPath.h"
#include "MtsAdvanceRepair.h"
#include "TsPacket.h"
#include "support/ContainerRepairHarness.h"
#include "support/MediaChecks.h"
#include "support/ReelfixBinding.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// One stored packet layout: packetSize is the stored length of a packet (188, 192 or 204),
// syncOffset is where its 0x47 sync byte sits inside it (4 behind a 192-byte time code, otherwise
// 0), and extension names the files written for the case.
struct Layout {
  int packetSize;
  int syncOffset;
  const char* extension;
};

// How the case reads in test names and failure messages.
void PrintTo(const Layout& value, std::ostream* os) {
  *os << value.packetSize << "-byte packets, ." << value.extension;
}

// Stores each 188-byte packet of `plain` the way `layout` does: a 4-byte
// time code in front (192), or 16 trailer bytes behind (204).
void Restore(const std::string& plain, const std::string& path, const Layout& layout) {
  const std::vector<uint8_t> bytes = ReadFile(plain);
  std::vector<uint8_t> out;
  // Only whole 188-byte packets are carried over; a tail shorter than 188 bytes is dropped.
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    // The four prefix bytes come from the packet's index, taken from the high byte down and each
    // masked with 0x3F, so none can reach 0x47 and pass for a sync byte; packet 300 (0x12C), for
    // example, gets 00 00 01 2C.
    if (layout.packetSize == 192)
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((at / 188 >> (8 * (3 - i))) & 0x3F));
    out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + 188);
    // The trailer is 16 zero bytes, bringing each packet to 188 + 16 = 204.
    if (layout.packetSize == 204) out.insert(out.end(), 16, 0x00);
  }
  WriteFile(path, out);
}

// Every test runs once per Layout of the instantiation below; the source clips are made once for
// the whole suite, and each test rewrites them into its own layout in a fresh work folder.
class MtsRepair : public ::testing::TestWithParam<Layout> {
 protected:
  // Both clips are encoded once into the suite-wide folder, which the tests only read; dir_ is
  // allocated here and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const auto& [name, source, seconds] :
         {std::tuple{"healthy.ts", "testsrc2", "8"}, std::tuple{"sample.ts", "mandelbrot", "2"}}) {
      MakeH264AacClip(dir_->file(name), source, seconds, {"-f", "mpegts"});
    }
  }
  static void TearDownTestSuite() { delete dir_; }

  // Before each test, P caches the stored packet size that Survivors, Without and PacketOf step
  // by, and the healthy and sample files are written in the current layout under that layout's
  // extension.
  void SetUp() override {
    const Layout layout = GetParam();
    P = layout.packetSize;
    healthy_ = work_.file(std::string("healthy.") + layout.extension);
    sample_ = work_.file(std::string("sample.") + layout.extension);
    Restore(dir_->file("healthy.ts"), healthy_, layout);
    Restore(dir_->file("sample.ts"), sample_, layout);
  }

  // Repairs through the engine with the layout's sample, expects result 0, and checks that neither
  // the damaged file nor the sample changed by comparing their concatenated SHA-1 digests before
  // and after. mustDecode is false where the damage itself takes away part of a picture, so decode
  // errors are expected there.
  std::string Repair(const std::string& damaged, bool mustDecode = true) {
    const std::string before = Sha1OfFile(damaged) + Sha1OfFile(sample_);
    const ManagerRepair repair = RepairWithManager(damaged, sample_, work_.path() + "/engine");
    EXPECT_EQ(repair.result, 0);
    EXPECT_EQ(Sha1OfFile(damaged) + Sha1OfFile(sample_), before);
    if (mustDecode) {
      EXPECT_EQ(DecodeErrors(repair.output), std::vector<std::string>{});
    }
    return repair.output;
  }

  // Packets of `stream` in the healthy file whose PES starts in [from, to).
  int Survivors(const std::string& stream, int64_t from, int64_t to, bool fromKeyFrame) {
    int count = 0;
    for (const PacketInfo& packet : ListPackets(healthy_, stream)) {
      // With fromKeyFrame set, counting begins at the first key frame at or after `from`, since
      // frames before it cannot be decoded; the comma clears the flag and moves `from` to that
      // frame in one step.
      if (fromKeyFrame && packet.key && packet.pos >= from) fromKeyFrame = false, from = packet.pos;
      // A packet counts only if its whole PES is estimated to fit before `to`: its payload scaled
      // from 184 bytes per packet to P stored bytes, plus two packets of slack. With P = 192 a
      // 9200-byte frame needs 9200 * 192 / 184 + 384 = 9984 bytes from its start.
      if (!fromKeyFrame && packet.pos >= from && packet.pos + packet.size * P / 184 + 2 * P <= to) ++count;
    }
    return count;
  }

  // The healthy file without the stored packet that starts at `at`.
  std::vector<uint8_t> Without(int64_t at) {
    std::vector<uint8_t> bytes = ReadFile(healthy_);
    // Removes exactly P bytes, so for the 192-byte layout the time code goes with its packet.
    bytes.erase(bytes.begin() + at, bytes.begin() + at + P);
    return bytes;
  }

  // Start of the first stored packet at or after `from` whose PID is `pid`.
  int64_t PacketOf(uint16_t pid, int64_t from) {
    const std::vector<uint8_t> bytes = ReadFile(healthy_);
    const int a = GetParam().syncOffset;
    // `from` is rounded down to a packet start; the PID is the low 5 bits of the byte after the
    // sync byte followed by the next byte, so 0x41 0x00 reads as 0x100. Returns -1 when no such
    // packet follows.
    for (int64_t at = from / P * P; at + P <= static_cast<int64_t>(bytes.size()); at += P)
      if (((bytes[at + a + 1] & 0x1F) << 8 | bytes[at + a + 2]) == pid) return at;
    return -1;
  }

  static TempDir* dir_;
  TempDir work_;
  int P = 0;
  std::string healthy_, sample_;
};
TempDir* MtsRepair::dir_ = nullptr;

// Zeroes the first 64 KiB. Video is counted only from the first key frame past the zeroed range,
// audio from one packet further on, past the packet that straddles byte 65536; 99 % of each
// estimate must come back.
TEST_P(MtsRepair, FirstSectorsLost) {
  const std::string damaged = work_.file(std::string("damaged.") + GetParam().extension);
  CopyFile(healthy_, damaged);
  ZeroRange(damaged, 0, 65536);
  const std::string output = Repair(damaged);
  const int64_t end = FileSize(healthy_);
  EXPECT_GE(CountPackets(output, "v:0"), Survivors("v:0", 65536, end, true) * 99 / 100);
  EXPECT_GE(CountPackets(output, "a:0"), Survivors("a:0", 65536 + P, end, false) * 99 / 100);
}

TEST_P(MtsRepair, ZerosAtAPacketBoundaryAreLeftOut) {
  const std::string damaged = work_.file(std::string("damaged.") + GetParam().extension);
  CopyFile(healthy_, damaged);
  std::vector<uint8_t> bytes = ReadFile(healthy_);
  // The 100 KiB of zeros go in at a packet boundary near the middle: a 1,000,000-byte file with P
  // = 192 gives 500000 / 192 * 192 = 499968. The repair must return the healthy file byte for
  // byte, so the zeros and nothing else are dropped.
  bytes.insert(bytes.begin() + bytes.size() / 2 / P * P, 100 * 1024, 0);
  WriteFile(damaged, bytes);
  EXPECT_TRUE(ReadFile(Repair(damaged)) == ReadFile(healthy_));
}

TEST_P(MtsRepair, RandomGarbageBetweenPackets) {
  const std::string damaged = work_.file(std::string("damaged.") + GetParam().extension);
  CopyFile(healthy_, damaged);
  // 5000 garbage bytes at a packet boundary a third into the file; the counts below must match
  // exactly, so no packet may be lost beside the garbage.
  InsertGarbage(damaged, FileSize(healthy_) / 3 / P * P, 5000, 11);
  const std::string output = Repair(damaged);
  EXPECT_EQ(CountPackets(output, "v:0"), CountPackets(healthy_, "v:0"));
  EXPECT_EQ(CountPackets(output, "a:0"), CountPackets(healthy_, "a:0"));
}

TEST_P(MtsRepair, ABadSyncByteLosesOnlyItsPacket) {
  const int a = GetParam().syncOffset;
  // A PAT packet carries no frame: the repair decodes cleanly. A video
  // packet takes a piece of one picture with it.
  for (const uint16_t pid : {0x0000, 0x0100}) {
    // PID 0 is the PAT; 0x100 is taken as the video PID. Only the PAT case is required to decode
    // without errors.
    SCOPED_TRACE(pid);
    const int64_t bad = PacketOf(pid, FileSize(healthy_) / 2);
    ASSERT_GE(bad, 0);
    std::vector<uint8_t> bytes = ReadFile(healthy_);
    // 0x46 differs from the 0x47 sync byte by one bit; the output must equal the healthy file
    // minus that one stored packet, nothing more.
    bytes[bad + a] = 0x46;
    const std::string damaged = work_.file("damaged" + std::to_string(pid) + "." + GetParam().extension);
    WriteFile(damaged, bytes);
    const std::string output = Repair(damaged, pid == 0);
    EXPECT_TRUE(ReadFile(output) == Without(bad));
    EXPECT_GE(CountPackets(output, "v:0"), CountPackets(healthy_, "v:0") * 99 / 100);
  }
}

TEST_P(MtsRepair, CutShortInsideAPacket) {
  const std::string damaged = work_.file(std::string("damaged.") + GetParam().extension);
  CopyFile(healthy_, damaged);
  // Adding 77 keeps the cut off a packet boundary, since 77 is smaller than every packet size
  // used, so the last stored packet is partial.
  const int64_t cut = FileSize(healthy_) * 2 / 3 + 77;
  TruncateTo(damaged, cut);
  const std::string output = Repair(damaged);
  EXPECT_GE(CountPackets(output, "v:0"), Survivors("v:0", 0, cut, false) * 99 / 100);
  EXPECT_GE(CountPackets(output, "a:0"), Survivors("a:0", 0, cut, false) * 99 / 100);
}

// With an undamaged input the manager's notifications come in exactly this order and the output is
// the input byte for byte.
TEST_P(MtsRepair, NotificationsFollowTheRepairStages) {
  const ManagerRepair repair = RepairWithManager(healthy_, sample_, work_.path() + "/engine");
  EXPECT_EQ(repair.result, 0);
  EXPECT_EQ(repair.calls,
            (std::vector<std::string>{"N0:1", "Start", "N0:5", "N0:20", "N0:80", "N0:99", "Finish", "N0:100"}));
  EXPECT_TRUE(ReadFile(repair.output) == ReadFile(healthy_));
}

// Direct calls: the layout, the runs found, short files, stop and reuse.
TEST_P(MtsRepair, RunsOfPacketsFoundDirectly) {
  // Drives the repairer without the manager; each Repair call replaces the fragments found by the
  // one before.
  MtsAdvanceRepair repairer;
  const std::string out = work_.path() + "/out";
  std::filesystem::create_directories(out);
  const auto repair = [&](const std::string& damaged) {
    repairer.SetVideoPath(KQPath::s2ws(damaged).c_str(), KQPath::s2ws(sample_).c_str());
    return repairer.Repair();
  };
  ASSERT_EQ(repair(healthy_), 0);
  EXPECT_EQ(repairer.packetSize(), P);
  EXPECT_EQ(repairer.syncOffset(), GetParam().syncOffset);
  // A healthy file is found as one run covering it whole, from byte 0 (the time code of the first
  // packet included for 192) to its end.
  ASSERT_EQ(repairer.fragments().size(), 1u);
  EXPECT_EQ(repairer.fragments()[0].start, 0);  // prefix included
  EXPECT_EQ(repairer.fragments()[0].end, FileSize(healthy_));

  // Shorter than five packets: nothing locks, nothing is written.
  const std::string shortFile = work_.file("short.mts");
  std::vector<uint8_t> bytes = ReadFile(healthy_);
  // Four whole packets plus 10 bytes.
  bytes.resize(4 * P + 10);
  WriteFile(shortFile, bytes);
  ASSERT_EQ(repair(shortFile), 0);
  EXPECT_TRUE(repairer.fragments().empty());
  // GetRepairedVideo returns an empty path when no run was found.
  EXPECT_EQ(repairer.GetRepairedVideo(KQPath::s2ws(shortFile).c_str(), KQPath::s2ws(out).c_str(), {0}), L"");

  // Stop while paused in the copy: no partial file stays behind.
  ASSERT_EQ(repair(healthy_), 0);
  // The short file left no fragments, so the healthy file is repaired again first. Paused before
  // GetRepairedVideo starts, the worker must stay blocked, so after 1.2 s result still holds its
  // marker; Stop then lets it return an empty path and leave the output folder empty.
  repairer.Pause(0);
  std::wstring result = L"unset";
  std::thread worker(
      [&] { result = repairer.GetRepairedVideo(KQPath::s2ws(healthy_).c_str(), KQPath::s2ws(out).c_str(), {0}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(result, L"unset");
  repairer.Stop(0);
  worker.join();
  EXPECT_EQ(result, L"");
  EXPECT_TRUE(std::filesystem::is_empty(out));

  // Destroy closes the files; the next repair opens them again.
  repairer.Destroy();
  // After Destroy the same repairer repairs again and copies the healthy file unchanged.
  ASSERT_EQ(repair(healthy_), 0);
  const std::wstring again = repairer.GetRepairedVideo(KQPath::s2ws(healthy_).c_str(), KQPath::s2ws(out).c_str(), {0});
  EXPECT_TRUE(ReadFile(KQPath::ws2s(again)) == ReadFile(healthy_));
}

// Four cases: 188-byte packets appear twice, once as .mts and once as .ts, so the extension is
// varied on its own too.
INSTANTIATE_TEST_SUITE_P(Layouts, MtsRepair,
                         ::testing::Values(Layout{188, 0, "mts"}, Layout{192, 4, "m2ts"}, Layout{204, 0, "mts"},
                                           Layout{188, 0, "ts"}),
                         [](const auto& info) {
                           // Test names are the packet size and extension, e.g. 192_m2ts, which
                           // keeps the two 188-byte cases apart.
                           return std::to_string(info.param.packetSize) + "_" + info.param.extension;
                         });

TEST(MtsLayout, DetectedFromTheFirstPackets) {
  // Each case puts 0x47 at the listed offsets in 1024 zero bytes and gives the sync offset and
  // packet size detection must report.
  struct Case {
    std::vector<int> syncs;
    int offset, size;
  } cases[] = {
      {{0, 188, 376, 564, 752}, 0, 188},
      {{4, 196, 388, 580, 772}, 4, 192},
      {{16, 220, 424, 628, 832}, 16, 204},
      {{0, 204, 408, 612, 816}, 0, 204},
      {{0, 188, 376, 564}, 4, 192},  // four are not enough: the default
      {{}, 4, 192},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> head(1024, 0x00);
    // Five syncs at a steady spacing fix the layout, wherever the first one is: spacing 204
    // starting at 16 reports offset 16, not 0.
    for (const int at : c.syncs) head[at] = 0x47;
    const ts::PacketLayout layout = ts::DetectLayout(head.data(), head.size());
    EXPECT_EQ(layout.syncOffset, c.offset) << c.syncs.size();
    EXPECT_EQ(layout.packetSize, c.size) << c.syncs.size();
  }
}

// An empty damaged file with unusable samples: an empty sample path gives -1, an empty or absent
// sample file gives -2, and a missing damaged file with a usable sample gives -1.
TEST(MtsLayout, UnusableSamplesAndPathsAreRefused) {
  TempDir dir;
  const std::string empty = dir.file("empty.mts");
  WriteFile(empty, {});
  MtsAdvanceRepair repairer;
  EXPECT_EQ(repairer.GetExtension(), L"mts");
  const auto repair = [&](const std::string& damaged, const std::string& sample) {
    repairer.SetVideoPath(KQPath::s2ws(damaged).c_str(), KQPath::s2ws(sample).c_str());
    return repairer.Repair();
  };
  EXPECT_EQ(repair(empty, ""), -1);
  EXPECT_EQ(repair(empty, empty), -2);
  EXPECT_EQ(repair(empty, dir.file("missing.m2ts")), -2);
  // The failed repairs leave the extension as it was; it follows the damaged path, lower-cased,
  // even when that file does not exist.
  EXPECT_EQ(repairer.GetExtension(), L"mts");
  const std::string real = CorpusFile("metadata-extractor-images_Sony_ILCE-7M3_A7M3.mts");
  EXPECT_EQ(repair(dir.file("missing.M2TS"), real), -1);
  EXPECT_EQ(repairer.GetExtension(), L"m2ts");  // lower-cased, as the manager asks the factory
}

// Broadcast captures (.ts) and upper-case camera names, repaired and saved
// through the engine library as a host does.
TEST(MtsManager, RepairedAndSavedUnderTheirOwnNames) {
  TempDir dir;
  const std::string plain = dir.file("healthy.ts");
  const std::string sample = dir.file("sample.ts");
  MakeH264AacClip(plain, "testsrc2", "6", {"-f", "mpegts"});
  MakeH264AacClip(sample, "mandelbrot", "2", {"-f", "mpegts"});
  const std::string timecoded = dir.file("healthy.m2ts");
  const std::string timecodedSample = dir.file("sample.m2ts");
  Restore(plain, timecoded, {192, 4, "m2ts"});
  Restore(sample, timecodedSample, {192, 4, "m2ts"});

  struct Case {
    std::string name;
    std::string healthy, sample;
    int packetSize;
  } cases[] = {
      {"capture.ts", plain, sample, 188},
      {"clip1.M2TS", timecoded, timecodedSample, 192},
      {"clip2.M2TS", timecoded, timecodedSample, 192},
  };
  // One session repairs all three cases in turn; the two .M2TS cases hold the same bytes under
  // different names, and each save must land under its own name.
  ManagerSession session(dir.file("engine"));
  const std::string saveDir = dir.file("saved");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = dir.file(c.name);
    CopyFile(c.healthy, damaged);
    // 64 KiB of garbage at a packet boundary halfway in; the saved file must equal the repaired
    // output, decode cleanly and keep every video and audio packet.
    InsertGarbage(damaged, FileSize(c.healthy) / 2 / c.packetSize * c.packetSize, 64 * 1024, 7);
    ASSERT_EQ(session.AdvanceRepair(damaged, c.sample), 0);
    const std::string repaired = session.Output(damaged);
    ASSERT_EQ(session.manager()->SaveAs(KQPath::s2ws(saveDir).c_str(), KQPath::s2ws(damaged).c_str()), 0);
    const std::string saved = saveDir + "/" + c.name;
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_TRUE(ReadFile(saved) == ReadFile(repaired));
    EXPECT_EQ(DecodeErrors(saved), std::vector<std::string>{});
    EXPECT_EQ(CountPackets(saved, "v:0"), CountPackets(c.healthy, "v:0"));
    EXPECT_EQ(CountPackets(saved, "a:0"), CountPackets(c.healthy, "a:0"));
  }
}

// Real captures, repaired with the untouched original as the sample.
struct RealCase {
  // The corpus file, its stored packet size, and the damage: "garbage", "bad sync", "cut", or any
  // other text for the zeroed start.
  const char* file;
  int packetSize;
  const char* damage;
};

// How the case reads in test names and failure messages.
void PrintTo(const RealCase& value, std::ostream* os) {
  *os << value.file << ", " << value.damage;
}

class MtsRealCapture : public ::testing::TestWithParam<RealCase> {};

TEST_P(MtsRealCapture, ComesBackAfterDamage) {
  const RealCase c = GetParam();
  const std::string original = CorpusFile(c.file);
  TempDir work;
  // The damaged copy keeps the corpus file's extension.
  const std::string damaged =
      work.file(std::string("damaged.") + KQPath::ws2s(KQPath(KQPath::s2ws(c.file)).extension()));
  std::vector<uint8_t> bytes = ReadFile(original);
  // The middle of the file rounded down to a packet start; from and to bound the range whose video
  // frames are expected to survive.
  const int64_t middle = static_cast<int64_t>(bytes.size()) / 2 / c.packetSize * c.packetSize;
  const std::string damage = c.damage;
  int64_t from = 0, to = bytes.size();
  if (damage == "garbage") {
    WriteFile(damaged, bytes);
    InsertGarbage(damaged, middle, 3000, 5);
  } else if (damage == "bad sync") {
    // Inverts every bit of the middle packet's sync byte, 4 bytes in for 192-byte packets.
    bytes[middle + (c.packetSize == 192 ? 4 : 0)] ^= 0xFF;
    WriteFile(damaged, bytes);
  } else if (damage == "cut") {
    WriteFile(damaged, bytes);
    // The cut lands at three quarters plus 33 bytes, off any packet boundary.
    to = static_cast<int64_t>(bytes.size()) * 3 / 4 + 33;
    TruncateTo(damaged, to);
  } else {  // first sectors lost
    WriteFile(damaged, bytes);
    ZeroRange(damaged, 0, 65536);
    from = 65536;
  }
  const std::string before = Sha1OfFile(damaged);
  MtsAdvanceRepair repairer;
  repairer.SetVideoPath(KQPath::s2ws(damaged).c_str(), KQPath::s2ws(original).c_str());
  ASSERT_EQ(repairer.Repair(), 0);
  EXPECT_EQ(repairer.packetSize(), c.packetSize);
  const std::string output =
      KQPath::ws2s(repairer.GetRepairedVideo(KQPath::s2ws(damaged).c_str(), KQPath::s2ws(work.path()).c_str(), {0}));
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(Sha1OfFile(damaged), before);
  if (damage == "bad sync") {
    // The packet is left out as it stands; whatever it carried is lost.
    std::vector<uint8_t> expected = ReadFile(original);
    expected.erase(expected.begin() + middle, expected.begin() + middle + c.packetSize);
    EXPECT_TRUE(ReadFile(output) == expected);
  } else {
    // Other damage may lose frames, but the output must not decode with more errors than the
    // untouched original.
    EXPECT_LE(DecodeErrors(output).size(), DecodeErrors(original).size());
  }
  int survived = 0;
  // The estimate of MtsRepair::Survivors, inline: with nothing lost at the start counting begins
  // at once, otherwise at the first key frame at or after `from`, and a frame counts only if its
  // PES, scaled from 184 to packetSize bytes plus two packets, ends before `to`.
  bool keyed = from == 0;
  for (const PacketInfo& packet : ListPackets(original, "v:0")) {
    keyed = keyed || (packet.key && packet.pos >= from);
    survived += keyed && packet.pos >= from && packet.pos + packet.size * c.packetSize / 184 + 2 * c.packetSize <= to;
  }
  // When the estimate finds no surviving frame, the count is not checked.
  if (survived > 0) {
    EXPECT_GE(CountPackets(output, "v:0"), survived * 99 / 100) << "of " << survived;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MtsRealCapture,
                         ::testing::Values(RealCase{"metadata-extractor-images_Sony_ILCE-7M3_A7M3.mts", 192, "garbage"},
                                           RealCase{"metadata-extractor-images_Sony_ILCE-7M3_A7M3.mts", 192,
                                                    "bad sync"},
                                           RealCase{"metadata-extractor-images_Sony_ILCE-7M3_A7M3.mts", 192, "cut"},
                                           RealCase{"tsduck-test_test-072.ts", 188, "first sectors lost"},
                                           RealCase{"tsduck-test_test-072.ts", 188, "garbage"},
                                           RealCase{"tsduck-test_test-072.ts", 188, "cut"},
                                           RealCase{"tsduck-test_test-137.ts", 188, "garbage"},
                                           RealCase{"tsduck-test_test-171.1.ts", 204, "bad sync"}),
                         [](const auto& info) {
                           // Names take the first 22 characters of the file, an underscore and the
                           // damage, with every character that is not a letter or digit turned
                           // into '_', then the case index so cases with the same prefix stay
                           // distinct: "abc-1.ts" with "cut" at index 5 gives abc_1_ts_cut5.
                           std::string name = std::string(info.param.file).substr(0, 22) + "_" + info.param.damage;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + std::to_string(info.index);
                         });

}  // namespace
