/*
 * Tests the FLV repairer in two ways. Through a manager session, damaged copies of a generated
 * file and a corpus file each go through ExpectRepairRecovers, and separate tests check the order
 * of notifications and a stop at 99 %. Through FlvRepairDirect, tag sequences built by hand check
 * the exact fragment ranges the scan finds, the result codes for bad inputs, and what pause, stop
 * and Destroy do. The damage cases return byte ranges of the healthy file, and flvExtent turns
 * ffprobe packet positions into whole-tag ranges so those ranges can be compared.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FlvAdvanceRepair.h"
#include "KQLog.h"
#include "KQPath.h"
#include "containers/ContainerTestMedia.h"
#include "support/ContainerRepairHarness.h"
#include "support/TestSupport.h"

using namespace testing_support;
using container_tests::Damage;

namespace {

// Big-endian 24-bit value: bytes 01 02 03 give 0x010203, which is 66051.
uint32_t be24(const uint8_t* p) {
  return p[0] << 16 | p[1] << 8 | p[2];
}

// ffprobe reports a tag's start; the tag runs over its 11-byte header, its
// data and the 4-byte trailing size.
PacketExtent flvExtent(const std::string& healthy) {
  const std::vector<uint8_t> bytes = ReadFile(healthy);
  // The lambda keeps its own copy of the bytes, so the extent still works after this function
  // returns. Each tag spans the 11-byte header, the data and the 4-byte trailer, so a data size of
  // 100 gives [pos, pos + 115).
  return [bytes](const PacketInfo& p) {
    const auto at = static_cast<size_t>(p.pos);
    // The three size bytes at pos+1..pos+3 are read only when they lie inside the file; otherwise
    // ffprobe's own packet size is used.
    const int64_t length = at + 4 <= bytes.size() ? 15 + be24(bytes.data() + at + 1) : p.size;
    return std::make_pair(p.pos, p.pos + length);
  };
}

int64_t middleVideoTag(const std::string& path) {
  std::vector<PacketInfo> video;
  for (const PacketInfo& p : ListPackets(path))
    if (p.stream == 0) video.push_back(p);
  // Picks the middle stream-0 packet by index. Offset 13, the first tag after the file header, is
  // used when there is no video.
  return video.empty() ? 13 : video[video.size() / 2].pos;
}

std::vector<Damage> flvDamages() {
  return {
      {"first 64 KiB zeroed",
       [](const std::string& path) {
         // The range is zeroed rather than cut, so later offsets stay valid; the trailing true
         // marks the frames before the damage as lost too.
         ZeroRange(path, 0, 65536);
         return std::make_pair<int64_t, int64_t>(0, 65536);
       },
       true},
      {"metadata and its keyframe index removed",
       [](const std::string& path) {
         // The first tag is the onMetaData script tag.
         std::vector<uint8_t> bytes = ReadFile(path);
         // The first tag starts at 13 and its data size sits at 14..16; 15 plus that size covers
         // the whole tag and its trailer. The erase moves every later byte, yet no frame bytes are
         // lost, so the range is empty.
         const size_t length = 15 + be24(bytes.data() + 14);
         bytes.erase(bytes.begin() + 13, bytes.begin() + 13 + static_cast<int64_t>(length));
         WriteFile(path, bytes);
         return std::make_pair<int64_t, int64_t>(0, 0);
       }},
      {"garbage between tags",
       [](const std::string& path) {
         // The garbage goes in just before the middle video tag and destroys nothing, hence the
         // empty range.
         InsertGarbage(path, middleVideoTag(path), 5000, 11);
         return std::make_pair<int64_t, int64_t>(0, 0);
       }},
      {"one bad tag-size byte",
       [](const std::string& path) {
         // The trailing size of the tag before the middle video tag.
         const int64_t at = middleVideoTag(path) - 2;
         std::vector<uint8_t> bytes = ReadFile(path);
         // XOR with a nonzero value always changes the byte.
         bytes[static_cast<size_t>(at)] ^= 0x5a;
         WriteFile(path, bytes);
         return std::make_pair(at, at + 1);
       }},
      {"cut short",
       [](const std::string& path) {
         // Keeps 70 % of the file, so a 1,000,000-byte file is cut to 700,000; INT64_MAX as the
         // end marks everything from the cut on as lost.
         const int64_t cut = FileSize(path) * 7 / 10;
         TruncateTo(path, cut);
         return std::make_pair(cut, INT64_MAX);
       }},
  };
}

// The ffmpeg arguments for a lavfi video source plus a 440 Hz sine, encoded as H.264 and AAC. A
// GOP of 25 at 25 fps gives one keyframe per second.
std::vector<std::string> h264Aac(const std::string& video, const std::string& seconds, const std::string& output) {
  return {"-f",       "lavfi",   "-i",      video + "=size=320x240:rate=25:duration=" + seconds,
          "-f",       "lavfi",   "-i",      "sine=frequency=440:sample_rate=44100:duration=" + seconds,
          "-c:v",     "libx264", "-preset", "veryfast",
          "-pix_fmt", "yuv420p", "-g",      "25",
          "-c:a",     "aac",     "-b:a",    "64k",
          output};
}

// The healthy file runs 8 s and the sample 2 s from a different pattern. Each damage gets its own
// TempDir, so outputs never mix.
TEST(FlvManagerRepair, EveryDamageDecodesWithTheSurvivingFrames) {
  TempDir dir;
  const std::string healthy = dir.file("healthy.flv"), sample = dir.file("sample.flv");
  MakeMedia(h264Aac("testsrc2", "8", healthy));
  MakeMedia(h264Aac("testsrc", "2", sample));
  for (const Damage& damage : flvDamages()) {
    TempDir work;
    container_tests::ExpectRepairRecovers(healthy, sample, damage, flvExtent(healthy), work.path());
  }
}

TEST(FlvManagerRepair, RealStreamFileComesBack) {
  TempDir dir;
  const std::string original = dir.file("original.flv");
  CopyFile(CorpusFile("srs_bbb.flv"), original);
  for (const Damage& damage : flvDamages()) {
    TempDir work;
    // The corpus file is its own sample here.
    container_tests::ExpectRepairRecovers(original, original, damage, flvExtent(original), work.path());
  }
}

TEST(FlvManagerRepair, NotifiesEveryStage) {
  TempDir dir;
  const std::string damaged = dir.file("clip.flv");
  CopyFile(CorpusFile("srs_bbb.flv"), damaged);
  ZeroRange(damaged, 0, 65536);
  ManagerSession session(dir.path());
  ASSERT_EQ(session.AdvanceRepair(damaged, CorpusFile("srs_bbb.flv")), 0);
  // The exact sequence of delegate calls, in order, including the start and finish callbacks
  // around the percentages.
  EXPECT_EQ(session.delegate().calls(),
            (std::vector<std::string>{"N0:1", "Start", "N0:5", "N0:20", "N0:80", "N0:99", "Finish", "N0:100"}));
  EXPECT_NE(session.LogText().find("Decoder set-up taken from the sample"), std::string::npos);
}

// A stop that arrives while the repaired file is written leaves no file and
// says so, and the manager reports failure.
class StoppingDelegate : public RecordingDelegate {
 public:
  IVideoRepairManager* manager = nullptr;
  int OnNotify(int code, unsigned int percent, unsigned long long reserved, void* context) override {
    // The stop comes from inside the 99 % notification, and the base class still records that
    // call.
    if (percent == 99 && manager) manager->Stop(0);
    return RecordingDelegate::OnNotify(code, percent, reserved, context);
  }
};

TEST(FlvManagerRepair, StopBeforeWritingLeavesNoFile) {
  TempDir dir;
  const std::string damaged = dir.file("clip.flv");
  CopyFile(CorpusFile("srs_bbb.flv"), damaged);
  StoppingDelegate delegate;
  ManagerSession session(dir.path(), &delegate);
  delegate.manager = session.manager();
  // A stop makes the manager return -1; the folder check and the empty Output show that nothing
  // was kept.
  EXPECT_EQ(session.AdvanceRepair(damaged, CorpusFile("srs_bbb.flv")), -1);
  EXPECT_EQ(container_tests::FilesIn(session.WorkFolder() + "/AdvanceRepairedVideo"), 0);
  EXPECT_EQ(session.Output(damaged), "");
  EXPECT_NE(session.LogText().find("Repair was stopped"), std::string::npos);
}

// Direct runs of the repairer, for what the manager does not show.
class FlvRepairDirect : public container_tests::DirectRepair<FlvAdvanceRepair> {
 protected:
  // Every direct output is requested under the fixed name x.flv.
  std::string output() { return DirectRepair::output(L"x.flv"); }
};

// FLV tags built in code: header (type, 24-bit data size, 24-bit time stamp and
// its extension, 24-bit stream id 0), data, then the 32-bit trailing size.
void putTag(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& data, uint32_t trailer = 0) {
  const uint32_t size = static_cast<uint32_t>(data.size());
  // The time stamp, its extension and the stream id are all zero; the size is written high byte
  // first.
  const uint8_t head[11] = {type, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), head, head + 11);
  out.insert(out.end(), data.begin(), data.end());
  // A trailer of 0 means the correct value, size + 11; 100 data bytes give 111. Any nonzero
  // trailer is written as given.
  const uint32_t tail = trailer ? trailer : size + 11;
  const uint8_t t[4] = {uint8_t(tail >> 24), uint8_t(tail >> 16), uint8_t(tail >> 8), uint8_t(tail)};
  out.insert(out.end(), t, t + 4);
}

// Thirteen bytes: the signature, version 1, flags 5, header length 9, then a zero 32-bit size, so
// tags start at offset 13.
const std::vector<uint8_t> kFlvHeader = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};

TEST_F(FlvRepairDirect, IntactFileIsOneRunBehindTheSampleHeader) {
  const std::string damaged = dir_.file("d.flv");
  CopyFile(CorpusFile("srs_bbb.flv"), damaged);
  std::vector<uint8_t> sample = kFlvHeader;
  sample[4] = 1;  // a header that differs from the damaged file's own
  putTag(sample, 8, {0xaf, 1, 2});
  WriteFile(dir_.file("s.flv"), sample);
  ASSERT_EQ(repair(damaged, dir_.file("s.flv")), 0);
  ASSERT_EQ(repairer_.fragments().size(), 1u);
  EXPECT_EQ(repairer_.fragments()[0].start, 13);
  EXPECT_EQ(repairer_.fragments()[0].end, FileSize(damaged));
  std::vector<uint8_t> expected = ReadFile(damaged);
  // The expected output is the damaged file with its first 13 bytes replaced by the sample's.
  std::copy(sample.begin(), sample.begin() + 13, expected.begin());
  EXPECT_EQ(ReadFile(output()), expected);
}

TEST_F(FlvRepairDirect, RunsAroundDamage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;  // what follows the file header
    std::vector<std::pair<int64_t, int64_t>> fragments;
  };
  std::vector<uint8_t> a, b, script, zeroSize, wrongTrailer, nearBoundary;
  putTag(a, 9, std::vector<uint8_t>(100, 0x17));
  putTag(b, 8, std::vector<uint8_t>(50, 0xaf));
  putTag(script, 18, std::vector<uint8_t>(30, 2));
  putTag(zeroSize, 9, {});
  putTag(wrongTrailer, 9, std::vector<uint8_t>(40, 0x27), 99);
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // 65536 − 19 zero bytes after the 13-byte header put tag a at 65530, so it straddles offset
  // 65536.
  const std::vector<uint8_t> zeros(4096, 0), farZeros(65536 - 13 - 6, 0);
  // A = 11 + 100 + 4 = 115, B = 11 + 50 + 4 = 65, S = 11 + 30 + 4 = 45.
  const int64_t A = a.size(), B = b.size(), S = script.size();
  const Case cases[] = {
      {"4 KiB of zeros between two runs",
       cat({a, b, zeros, a, b}),
       {{13, 13 + A + B}, {13 + A + B + 4096, 13 + 2 * (A + B) + 4096}}},
      {"script tag continues a run", cat({a, script, b}), {{13, 13 + A + S + B}}},
      {"data size 0 ends a run", cat({a, zeroSize, b}), {{13, 13 + A}, {13 + A + 15, 13 + A + 15 + B}}},
      {"wrong trailing size ends a run",
       cat({a, wrongTrailer, b}),
       {{13, 13 + A},
        {13 + A + static_cast<int64_t>(wrongTrailer.size()), 13 + A + static_cast<int64_t>(wrongTrailer.size()) + B}}},
      {"tag across a scan window's end", cat({farZeros, a, b}), {{65536 - 6, 65536 - 6 + A + B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = kFlvHeader;
    file.insert(file.end(), c.body.begin(), c.body.end());
    WriteFile(dir_.file("d.flv"), file);
    ASSERT_EQ(repair(dir_.file("d.flv"), CorpusFile("srs_bbb.flv")), 0);
    std::vector<std::pair<int64_t, int64_t>> found;
    for (const auto& f : repairer_.fragments()) found.push_back({f.start, f.end});
    EXPECT_EQ(found, c.fragments);
  }
}

TEST_F(FlvRepairDirect, BadInputs) {
  const std::string good = CorpusFile("srs_bbb.flv");
  WriteFile(dir_.file("empty.flv"), {});
  WriteFile(dir_.file("short.flv"), {'F', 'L', 'V', 1});
  WriteFile(dir_.file("other.flv"), std::vector<uint8_t>(64, 'x'));
  std::vector<uint8_t> noTags = kFlvHeader;
  // Every byte after the header is 0x09, which reads as a video tag type at any offset, yet no
  // position yields a valid tag.
  noTags.resize(5000, 0x09);  // candidates everywhere, no valid tag
  WriteFile(dir_.file("notags.flv"), noTags);
  struct Case {
    const char* name;
    std::string damaged, sample;
    int result;
    bool writes;
  };
  // A missing damaged file gives -1, and any unusable sample gives -2. A damaged file with no tag
  // still returns 0 but produces no output.
  const Case cases[] = {
      {"missing damaged file", dir_.file("missing.flv"), good, -1, false},
      {"missing sample", good, dir_.file("missing.flv"), -2, false},
      {"empty sample", good, dir_.file("empty.flv"), -2, false},
      {"sample shorter than a header", good, dir_.file("short.flv"), -2, false},
      {"sample that is no FLV", good, dir_.file("other.flv"), -2, false},
      {"damaged file without a tag", dir_.file("notags.flv"), good, 0, false},
      {"empty damaged file", dir_.file("empty.flv"), good, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repair(c.damaged, c.sample), c.result);
    EXPECT_EQ(!output().empty(), c.writes);
  }
  // Across all the cases, no file was left in the output folder.
  EXPECT_EQ(container_tests::FilesIn(dir_.file("out")), 0);
}

TEST_F(FlvRepairDirect, PauseHoldsTheScanAndStopWhileWritingRemovesTheFile) {
  const std::string damaged = dir_.file("d.flv");
  CopyFile(CorpusFile("srs_bbb.flv"), damaged);
  // With the pause set before Repair, the scan holds until the other thread resumes it at 700 ms;
  // the check allows for timing slack at 500 ms.
  repairer_.Pause(0);
  std::thread resumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    repairer_.Resume(0);
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(repair(damaged, CorpusFile("srs_bbb.flv")), 0);
  resumer.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(repairer_.fragments().size(), 1u);

  // This time output() blocks inside the copy, and the stop arrives at 300 ms. It must return "",
  // leave no file behind and log that the partial file was removed.
  repairer_.Pause(0);  // the copy now waits after its first block
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    repairer_.Stop(0);
  });
  EXPECT_EQ(output(), "");
  stopper.join();
  EXPECT_EQ(container_tests::FilesIn(dir_.file("out")), 0);
  EXPECT_NE(logText().find("partial repaired video was removed"), std::string::npos);
}

TEST_F(FlvRepairDirect, DestroyLeavesTheRepairerUsable) {
  const std::string damaged = dir_.file("d.flv");
  CopyFile(CorpusFile("srs_bbb.flv"), damaged);
  ASSERT_EQ(repair(damaged, CorpusFile("srs_bbb.flv")), 0);
  // After Destroy, output() yields nothing, but a fresh repair on the same object still produces a
  // file that decodes.
  repairer_.Destroy();
  EXPECT_EQ(output(), "");  // nothing held after Destroy
  ASSERT_EQ(repair(damaged, CorpusFile("srs_bbb.flv")), 0);
  const std::string repaired = output();
  ASSERT_FALSE(repaired.empty());
  EXPECT_TRUE(DecodesCleanly(repaired));
}

}  // namespace
