/*
 * Checks the AVI advanced repair in two ways. The manager tests make healthy AVI files with ffmpeg
 * or take camera files, spoil a copy with each entry of aviDamages, and hand the pair to
 * ExpectRepairRecovers together with an extent function that maps each packet to the chunk it must
 * survive with. The direct tests build AVI bytes in code, run AviAdvanceRepair through the
 * DirectRepair fixture, and read the written file back to check the RIFF size, the frame count in
 * the main header and every idx1 entry. Further cases cover refused inputs, the 4 GiB limit,
 * stopping during the walk or the write, reuse after Destroy, and key-frame detection by codec.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "AviAdvanceRepair.h"
#include "KQLog.h"
#include "KQPath.h"
#include "containers/ContainerTestMedia.h"
#include "support/ContainerRepairHarness.h"
#include "support/TestSupport.h"

using namespace testing_support;
using container_tests::Damage;

namespace {

// Reads a little-endian 32-bit value; p[3] is widened first so shifting it by 24 cannot overflow a
// signed int.
uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The chunks [start, end) of a healthy file's "movi" list. ffprobe reports
// where a packet's data starts, and splits long audio chunks into several
// packets; a packet survives only with its whole chunk.
PacketExtent aviExtent(const std::string& healthy) {
  // Walks the chunks that follow the first "movi" in the file, using each 8-byte header to find
  // the next.
  const std::vector<uint8_t> bytes = ReadFile(healthy);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::pair<int64_t, int64_t>> chunks;
  for (size_t pos = text.find("movi") + 4; pos + 8 <= bytes.size();) {
    const uint32_t size = le32(bytes.data() + pos + 4);
    // The walk ends at the legacy index or when fewer than 8 bytes are left for a header.
    if (text.compare(pos, 4, "idx1") == 0) break;
    // Odd sizes get one pad byte: a 251-byte chunk spans 8 + 251 + 1 = 260 bytes.
    chunks.push_back({pos, pos + 8 + size + (size & 1)});
    pos += 8 + size + (size & 1);
  }
  // The returned function gives the chunk that contains a packet's data start. A packet outside
  // every chunk falls back to its own 8-byte header plus its data.
  return [chunks](const PacketInfo& p) {
    for (const auto& chunk : chunks)
      if (p.pos >= chunk.first && p.pos < chunk.second) return chunk;
    return std::make_pair(p.pos - 8, p.pos + p.size);
  };
}

int64_t findLast(const std::string& path, const std::string& code) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  const auto at = text.rfind(code);
  // -1 when the code is not in the file at all.
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

// The header of a video chunk in the middle of the movie data.
int64_t middleChunk(const std::string& path) {
  std::vector<PacketInfo> video;
  for (const PacketInfo& p : ListPackets(path))
    if (p.stream == 0) video.push_back(p);
  // A video packet's position is where its data starts, so 8 is taken off to reach the chunk
  // header; a file without stream-0 packets gives 0.
  return video.empty() ? 0 : video[video.size() / 2].pos - 8;
}

std::vector<Damage> aviDamages() {
  // Each entry names a damage, applies it to the file at path, and returns the [start, end) span
  // of original bytes it spoiled. Only the first entry sets the third field.
  return {
      {"first 64 KiB zeroed",
       [](const std::string& path) {
         ZeroRange(path, 0, 65536);
         return std::make_pair<int64_t, int64_t>(0, 65536);
       },
       true},
      {"index removed",
       [](const std::string& path) {
         const int64_t index = findLast(path, "idx1");
         // Everything from the last "idx1" on is cut away. The span ends one byte past the new
         // size, so the whole tail is covered.
         TruncateTo(path, index);
         return std::make_pair(index, FileSize(path) + 1);
       }},
      {"garbage between chunks",
       [](const std::string& path) {
         InsertGarbage(path, middleChunk(path), 5000, 7);
         // Inserted bytes spoil nothing of the original, so the span is empty.
         return std::make_pair<int64_t, int64_t>(0, 0);
       }},
      {"one bad byte in a chunk id",
       [](const std::string& path) {
         const int64_t at = middleChunk(path);
         std::vector<uint8_t> bytes = ReadFile(path);
         // The first byte of the middle video chunk's id is replaced, so that header no longer
         // reads as a chunk.
         bytes[static_cast<size_t>(at)] = 'X';
         WriteFile(path, bytes);
         return std::make_pair(at, at + 1);
       }},
      {"cut short",
       [](const std::string& path) {
         const int64_t cut = FileSize(path) * 7 / 10;
         TruncateTo(path, cut);
         // Everything from the cut to the end is lost.
         return std::make_pair(cut, INT64_MAX);
       }},
  };
}

struct AviSubject {
  const char* name;
  // The arguments are the output of lavfi without the output file name, which the test appends.
  std::vector<std::string> healthyArgs;  // ffmpeg arguments before the output name
  std::vector<std::string> sampleArgs;
};

// How the case reads in test names and failure messages.
void PrintTo(const AviSubject& value, std::ostream* os) {
  *os << value.name;
}

// Healthy files and samples made by ffmpeg with the same settings but other pictures.
std::vector<std::string> lavfi(const std::string& video, const std::string& seconds,
                               const std::vector<std::string>& codecs) {
  // Two generated inputs, a test picture and a 440 Hz tone, both of the given length, followed by
  // the codec arguments.
  std::vector<std::string> args = {"-f", "lavfi", "-i", video + "=size=320x240:rate=25:duration=" + seconds,
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds};
  args.insert(args.end(), codecs.begin(), codecs.end());
  return args;
}

// Motion JPEG with mono 16-bit PCM: every video frame stands alone.
const std::vector<std::string> kMjpegPcm = {"-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le", "-ac", "1"};
// MPEG-4 with a key frame every 12 frames (-g 12) and MP3 audio, so frames depend on earlier ones.
const std::vector<std::string> kMpeg4Mp3 = {"-c:v", "mpeg4", "-q:v",       "3",    "-g",
                                            "12",   "-c:a",  "libmp3lame", "-b:a", "64k"};

class AviManagerRepair : public ::testing::TestWithParam<AviSubject> {};

TEST_P(AviManagerRepair, EveryDamageDecodesWithTheSurvivingFrames) {
  TempDir dir;
  const AviSubject& subject = GetParam();
  const std::string healthy = dir.file("healthy.avi"), sample = dir.file("sample.avi");
  // The healthy file and the sample share codec settings but use different test patterns (testsrc2
  // and testsrc) and lengths.
  std::vector<std::string> args = subject.healthyArgs;
  args.push_back(healthy);
  MakeMedia(args);
  args = subject.sampleArgs;
  args.push_back(sample);
  MakeMedia(args);
  for (const Damage& damage : aviDamages()) {
    // Every damage gets its own work folder, and ExpectRepairRecovers is given the undamaged file,
    // so the cases do not share state.
    TempDir work;
    container_tests::ExpectRepairRecovers(healthy, sample, damage, aviExtent(healthy), work.path());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generated, AviManagerRepair,
    ::testing::Values(AviSubject{"MjpegPcm", lavfi("testsrc2", "6", kMjpegPcm), lavfi("testsrc", "2", kMjpegPcm)},
                      AviSubject{"Mpeg4Mp3", lavfi("testsrc2", "8", kMpeg4Mp3), lavfi("testsrc", "2", kMpeg4Mp3)}),
    [](const auto& info) { return std::string(info.param.name); });

// Camera files: damaged copies repaired with the untouched original as the sample.
TEST(AviManagerRepairReal, CameraFilesComeBack) {
  for (const char* name : {"metadata-extractor-images_100_0306.AVI", "metadata-extractor-images_MVI_4823.AVI"}) {
    TempDir dir;
    const std::string original = dir.file("original.AVI");
    CopyFile(CorpusFile(name), original);
    for (const Damage& damage : aviDamages()) {
      TempDir work;
      // The original itself serves as the sample, since no other file from the same camera is on
      // hand.
      container_tests::ExpectRepairRecovers(original, original, damage, aviExtent(original), work.path());
    }
  }
}

TEST(AviManagerRepairReal, NotifiesEveryStage) {
  TempDir dir;
  const std::string damaged = dir.file("clip.avi");
  CopyFile(CorpusFile("metadata-extractor-images_100_0306.AVI"), damaged);
  // Zeroing the first 64 KiB wipes the headers and the start of the movie list, which the log then
  // reports.
  ZeroRange(damaged, 0, 65536);
  ManagerSession session(dir.path());
  ASSERT_EQ(session.AdvanceRepair(damaged, CorpusFile("metadata-extractor-images_100_0306.AVI")), 0);
  // The delegate records each call; the expected list fixes both which progress steps are sent and
  // that Start and Finish come between them.
  EXPECT_EQ(session.delegate().calls(), (std::vector<std::string>{"N0:1", "Start", "N0:5", "N0:10", "N0:20", "N0:60",
                                                                  "N0:80", "N0:99", "Finish", "N0:100"}));
  EXPECT_NE(session.LogText().find("No movie list found"), std::string::npos);
}

}  // namespace

namespace {

// AVI bytes built in code. A sample header: RIFF, the "hdrl" list with the
// main header (avih, 56 bytes, dwTotalFrames at byte 16 of its data) and one
// stream list holding strh ("vids", "MJPG"), strf and an OpenDML "indx".
void put32(std::vector<uint8_t>& out, uint32_t v) {
  // Writes v little-endian, lowest byte first.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putCode(std::vector<uint8_t>& out, const char* code) {
  out.insert(out.end(), code, code + 4);
}
// Writes an id, the data size and the data; odd data gets one pad byte that the size field does
// not count.
void putChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
  putCode(out, id);
  put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
}

// The sample's fixed layout: 12 bytes of RIFF header, then the hdrl list at offset 12, whose avih
// data begins at 32, so dwTotalFrames sits at byte 48 of the file.
std::vector<uint8_t> sampleAvi() {
  std::vector<uint8_t> strl;
  putCode(strl, "strl");
  std::vector<uint8_t> strh(56, 0);
  // The first 8 bytes of strh are the stream type and the codec id.
  std::copy_n("vidsMJPG", 8, strh.begin());
  putChunk(strl, "strh", strh);
  putChunk(strl, "strf", std::vector<uint8_t>(40, 0));
  putChunk(strl, "indx", std::vector<uint8_t>(24, 0));
  std::vector<uint8_t> hdrl;
  putCode(hdrl, "hdrl");
  putChunk(hdrl, "avih", std::vector<uint8_t>(56, 0));
  putChunk(hdrl, "LIST", strl);
  std::vector<uint8_t> file;
  putCode(file, "RIFF");
  // The RIFF size is left at 0; the tests do not depend on it.
  put32(file, 0);
  putCode(file, "AVI ");
  putChunk(file, "LIST", hdrl);
  std::vector<uint8_t> movi;
  putCode(movi, "movi");
  // A single 10-byte video chunk gives the sample a movie list with some data.
  putChunk(movi, "00dc", std::vector<uint8_t>(10, 1));
  putChunk(file, "LIST", movi);
  return file;
}

class AviRepairDirect : public container_tests::DirectRepair<AviAdvanceRepair> {
 protected:
  void SetUp() override {
    DirectRepair::SetUp();
    WriteFile(sample(), sampleAvi());
  }
  // The sample is written again in SetUp for each test.
  std::string sample() const { return dir_.file("sample.avi"); }
  std::string output() { return DirectRepair::output(L"x.avi"); }
};

struct Chunk {
  const char* id;
  uint32_t size;
};

// A damaged file: `before` bytes of zeros, "LIST" size "movi" (unless left
// out), then the chunks with `garbage` random bytes after the `garbageAfter`th.
std::vector<uint8_t> damagedAvi(size_t before, bool withMovi, const std::vector<Chunk>& chunks, size_t garbageAfter = 0,
                                size_t garbage = 0) {
  // The leading zeros stand in for lost headers before the movie data.
  std::vector<uint8_t> file(before, 0);
  if (withMovi) {
    putCode(file, "LIST");
    // A large list size that does not match the data, as in a file whose header was not finished.
    put32(file, 1000000);
    putCode(file, "movi");
  }
  // Each chunk is filled with its own byte value, so chunks can be told apart in the output.
  uint8_t fill = 1;
  for (size_t i = 0; i < chunks.size(); ++i) {
    putChunk(file, chunks[i].id, std::vector<uint8_t>(chunks[i].size, fill++));
    // Garbage goes right after chunk number garbageAfter; the default 0 never matches i + 1, so no
    // garbage is added.
    if (i + 1 == garbageAfter)
      for (size_t g = 0; g < garbage; ++g) file.push_back(static_cast<uint8_t>((g * 7919 + 13) % 251));
  }
  return file;
}

TEST_F(AviRepairDirect, WalksAroundDamageAndIndexesTheOutput) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> ids;  // indexed, in order
  };
  const std::vector<Chunk> plain = {{"00dc", 300}, {"01wb", 120}, {"00dc", 251}, {"JUNK", 20}, {"01wb", 64}};
  std::vector<uint8_t> withIndexTail = damagedAvi(0, true, plain);
  // 32 bytes of index: two 16-byte entries, each holding id, flags, offset and size.
  putCode(withIndexTail, "idx1");  // a legacy index whose header is then lost
  put32(withIndexTail, 32);
  for (int i = 0; i < 2; ++i) {
    putCode(withIndexTail, "00dc");
    put32(withIndexTail, 0x10);
    put32(withIndexTail, 4);
    put32(withIndexTail, 300);
  }
  std::vector<uint8_t> lostIndexHeader = withIndexTail;
  // The index chunk is the last 8 + 32 = 40 bytes; zeroing its first 8 bytes removes both the
  // "idx1" id and its size.
  std::fill_n(lostIndexHeader.end() - 40, 8, 0);
  std::vector<uint8_t> badSize = damagedAvi(0, true, plain);
  // Byte 12 + 8 + 300 + 4 + 1 is the second byte of the audio chunk's size. Setting it to 1 raises
  // 120 to 376, so the chunk would end 4 bytes before the end of the 252-byte video chunk after
  // it, and only the audio chunk is dropped.
  badSize[12 + 8 + 300 + 4 + 1] = 0x01;  // the audio chunk's size now ends inside the next chunk
  const Case cases[] = {
      {"100 KiB of zeros before an intact movie list",
       damagedAvi(102400, true, plain),
       {"00dc", "01wb", "00dc", "01wb"}},
      {"no movie list: walk from the first chunk", damagedAvi(70000, false, plain), {"00dc", "01wb", "00dc", "01wb"}},
      {"garbage between chunks", damagedAvi(0, true, plain, 2, 3000), {"00dc", "01wb", "00dc", "01wb"}},
      {"legacy index after the data", withIndexTail, {"00dc", "01wb", "00dc", "01wb"}},
      {"legacy index that lost its header", lostIndexHeader, {"00dc", "01wb", "00dc", "01wb"}},
      {"a size field that spans the next chunk", badSize, {"00dc", "00dc", "01wb"}},
      {"last chunk cut short", damagedAvi(0, true, {{"00dc", 300}, {"01wb", 120}, {"00dc", 5000}}), {"00dc", "01wb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = c.file;
    // The last chunk is cut here, after the case list is built, so 100 bytes of its 5000 are
    // missing and the walk must drop it.
    if (std::string(c.name) == "last chunk cut short") file.resize(file.size() - 100);
    WriteFile(dir_.file("d.avi"), file);
    ASSERT_EQ(repair(dir_.file("d.avi"), sample()), 0);
    const std::string out = output();
    ASSERT_FALSE(out.empty());
    const std::vector<uint8_t> bytes = ReadFile(out);
    ASSERT_GE(bytes.size(), 12u);
    // RIFF size, the total-frames field, the sample's super index turned into filler.
    EXPECT_EQ(le32(bytes.data() + 4), bytes.size() - 8);
    const std::string text(bytes.begin(), bytes.end());
    const size_t movi = text.find("movi"), idx1 = text.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    // The sample's OpenDML super index must not be left in the output.
    EXPECT_EQ(text.find("indx"), std::string::npos);
    // dwTotalFrames at byte 48 must equal the number of video chunks that were kept.
    EXPECT_EQ(le32(bytes.data() + 48), static_cast<uint32_t>(std::count(c.ids.begin(), c.ids.end(), "00dc")));
    // The size of the movie LIST runs from the "movi" code up to the start of idx1.
    EXPECT_EQ(le32(bytes.data() + movi - 4), idx1 - movi);
    // Every entry points at its chunk as it lies in the output.
    const uint32_t count = le32(bytes.data() + idx1 + 4) / 16;
    ASSERT_EQ(count, c.ids.size());
    // The first entry's offset is 4: offsets are counted from the "movi" code, and the first chunk
    // follows it directly.
    EXPECT_EQ(le32(bytes.data() + idx1 + 8 + 8), 4u);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = bytes.data() + idx1 + 8 + 16 * i;
      // An entry's offset plus the position of "movi" must land on the chunk header in the output.
      const size_t at = movi + le32(entry + 8);
      ASSERT_LT(at + 8, bytes.size());
      EXPECT_EQ(text.substr(at, 4), c.ids[i]) << "entry " << i;
      EXPECT_EQ(text.substr(idx1 + 8 + 16 * i, 4), c.ids[i]);
      EXPECT_EQ(le32(bytes.data() + at + 4), le32(entry + 12));
      // Video entries carry the AVI key-frame flag 0x10; with the sample's MJPG codec every video
      // chunk counts as a key frame, while audio entries carry no flag.
      EXPECT_EQ(le32(entry + 4), c.ids[i] == "00dc" ? 0x10u : 0u);
    }
  }
}

TEST_F(AviRepairDirect, OddChunkSizeIsPaddedAndTheNextChunkFound) {
  WriteFile(dir_.file("d.avi"), damagedAvi(0, true, {{"00dc", 251}, {"01wb", 64}}));
  ASSERT_EQ(repair(dir_.file("d.avi"), sample()), 0);
  ASSERT_EQ(repairer_.index().size(), 2u);
  EXPECT_EQ(repairer_.index()[0].dwOffset, 4u);
  EXPECT_EQ(repairer_.index()[0].dwSize, 251u);  // the chunk's own size, as AVI indexes keep it
  // The second chunk begins after the first chunk's 8-byte header and its 251 bytes padded to 252:
  // 4 + 8 + 252 = 264.
  EXPECT_EQ(repairer_.index()[1].dwOffset, 4u + 8 + 252);
}

TEST_F(AviRepairDirect, UnusableInputs) {
  WriteFile(dir_.file("empty.avi"), {});
  WriteFile(dir_.file("riff.avi"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
  std::vector<uint8_t> farMovi = sampleAvi();
  // The JUNK chunk is inserted right after the 12-byte RIFF header, ahead of hdrl and movi.
  std::vector<uint8_t> junk;  // a filler chunk puts the movie list beyond 1 MiB
  putChunk(junk, "JUNK", std::vector<uint8_t>(1100000, 0));
  farMovi.insert(farMovi.begin() + 12, junk.begin(), junk.end());
  WriteFile(dir_.file("far.avi"), farMovi);
  WriteFile(dir_.file("d.avi"), damagedAvi(0, true, {{"00dc", 100}}));
  // 200000 bytes of '0' characters hold no chunk the walk can accept.
  WriteFile(dir_.file("nothing.avi"), std::vector<uint8_t>(200000, 0x30));
  struct Case {
    const char* name;
    std::string damaged, sample;
    int result;
  };
  const Case cases[] = {
      {"missing sample", dir_.file("d.avi"), dir_.file("missing.avi"), -2},
      {"empty sample", dir_.file("d.avi"), dir_.file("empty.avi"), -2},
      {"sample without a movie list", dir_.file("d.avi"), dir_.file("riff.avi"), -2},
      {"sample whose movie list lies past 1 MiB", dir_.file("d.avi"), dir_.file("far.avi"), -2},
      {"missing damaged file", dir_.file("missing.avi"), sample(), -1},
      {"empty damaged file", dir_.file("empty.avi"), sample(), -1},
      {"damaged file without a chunk", dir_.file("nothing.avi"), sample(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repair(c.damaged, c.sample), c.result);
    EXPECT_EQ(output(), "");
  }
  // No case may leave any file in the out folder.
  EXPECT_EQ(container_tests::FilesIn(dir_.file("out")), 0);
}

// 32-bit RIFF sizes end at 4 GiB: a walk that would pass them refuses to write
// rather than wrap the sizes. Sparse chunks of 2 GiB keep the file cheap.
TEST_F(AviRepairDirect, RefusesOutputPastFourGiB) {
  const std::string path = dir_.file("huge.avi");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Each chunk claims 0x7ffffff0 bytes, an even size that needs no padding; three of them add up
  // to about 6 GiB.
  const uint32_t size = 0x7ffffff0;
  int64_t pos = 0;
  std::vector<uint8_t> head;
  putCode(head, "LIST");
  put32(head, 0);
  putCode(head, "movi");
  // The 12-byte movie list header is written first, with a list size of 0.
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), pos), 12);
  pos = 12;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> chunk;
    putCode(chunk, "00dc");
    put32(chunk, size);
    ASSERT_EQ(pwrite(fd, chunk.data(), 8, pos), 8);
    pos += 8 + size;
  }
  // ftruncate extends the file to its full length without writing the data, so it stays sparse on
  // most file systems.
  ASSERT_EQ(ftruncate(fd, pos), 0);
  close(fd);
  // The repair refuses with -1 and writes nothing, rather than writing sizes that do not fit in 32
  // bits.
  EXPECT_EQ(repair(path, sample()), -1);
  EXPECT_EQ(output(), "");
  EXPECT_EQ(container_tests::FilesIn(dir_.file("out")), 0);
  EXPECT_NE(logText().find("would pass 4 GiB"), std::string::npos);
}

TEST_F(AviRepairDirect, StopDuringTheWalkKeepsTheIndexButWritesNothing) {
  WriteFile(dir_.file("d.avi"), damagedAvi(0, true, {{"00dc", 100}, {"01wb", 100}, {"00dc", 100}}));
  class PauseAtTwenty : public RecordingDelegate {
   public:
    AviAdvanceRepair* repairer = nullptr;
    int OnNotify(int code, unsigned percent, unsigned long long r, void* c) override {
      // The first time progress reaches 20 percent the repairer is paused from inside its own
      // callback.
      if (percent == 20) repairer->Pause(0);
      return RecordingDelegate::OnNotify(code, percent, r, c);
    }
  } delegate;
  delegate.repairer = &repairer_;
  repairer_.SetDelegate(&delegate);
  std::thread stopper([&] {
    // The stop comes 700 ms later from another thread and must wake the paused walk.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    repairer_.Stop(0);
  });
  // A stopped walk still returns 0.
  EXPECT_EQ(repair(dir_.file("d.avi"), sample()), 0);
  stopper.join();
  EXPECT_EQ(repairer_.index().size(), 1u);  // the walk waits after each chunk
  EXPECT_EQ(output(), "");
  EXPECT_NE(logText().find("Repair was stopped"), std::string::npos);
  // The delegate is a local object, so it is detached before it goes out of scope.
  repairer_.SetDelegate(nullptr);
}

TEST_F(AviRepairDirect, StopWhileWritingRemovesThePartialFile) {
  WriteFile(dir_.file("d.avi"), damagedAvi(0, true, {{"00dc", 100}, {"01wb", 100}}));
  ASSERT_EQ(repair(dir_.file("d.avi"), sample()), 0);
  // The repair is done; the pause is set before output() is asked for the file.
  repairer_.Pause(0);
  std::thread stopper([&] {
    // The stop arrives 300 ms later from another thread, while the write is held by the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    repairer_.Stop(0);
  });
  EXPECT_EQ(output(), "");
  stopper.join();
  EXPECT_EQ(container_tests::FilesIn(dir_.file("out")), 0);
  EXPECT_NE(logText().find("partial repaired video was removed"), std::string::npos);
}

TEST_F(AviRepairDirect, DestroyLeavesTheRepairerUsable) {
  const std::string real = CorpusFile("metadata-extractor-images_100_0306.AVI");
  ASSERT_EQ(repair(real, real), 0);
  // Destroy drops the finished result, so output() has nothing to give, yet the same object can
  // repair again.
  repairer_.Destroy();
  EXPECT_EQ(output(), "");
  ASSERT_EQ(repair(real, real), 0);
  const std::string repaired = output();
  ASSERT_FALSE(repaired.empty());
  EXPECT_TRUE(DecodesCleanly(repaired));
  // Repairing a file with itself as sample must keep every video packet.
  EXPECT_EQ(CountPackets(repaired, "v:0"), CountPackets(real, "v:0"));
}

TEST(AviKeyFrames, ByCodec) {
  struct Case {
    const char* name;
    avi::VideoCodec codec;
    std::vector<uint8_t> data;
    bool key;
  };
  const Case cases[] = {
      {"MPEG-4 I-VOP after a VOL header", avi::VideoCodec::kMpeg4Part2, {0, 0, 1, 0x20, 9, 0, 0, 1, 0xb6, 0x10}, true},
      {"MPEG-4 P-VOP", avi::VideoCodec::kMpeg4Part2, {0, 0, 1, 0xb6, 0x50}, false},
      {"MPEG-4 without a VOP", avi::VideoCodec::kMpeg4Part2, {1, 2, 3, 4, 5}, false},
      {"H.264 SPS, PPS, IDR slice",
       avi::VideoCodec::kH264,
       {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 3},
       true},
      {"H.264 non-IDR slice", avi::VideoCodec::kH264, {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x41, 3}, false},
      {"other codecs: every frame", avi::VideoCodec::kOther, {0xff, 0xd8}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(avi::IsKeyFrame(c.codec, c.data.data(), c.data.size()), c.key) << c.name;
}

}  // namespace
