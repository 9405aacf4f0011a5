// The command line facing hostile input: garbage, crafted sizes, odd file
// kinds and names, awkward output folders. One table; after every row the
// inputs are unchanged, only complete results are left in the output folder,
// no work folder remains, and the JSON report is valid and agrees with the
// exit code.
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ByteBuilder.h"
#include "support/CliFixture.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// What a row's set-up works with: the row's own folder (the run's current
// folder), healthy samples, skips and clean-ups.
class Scene {
 public:
  // A Scene is bound to one row's folder, and every relative name a row uses is resolved against
  // that folder by file().
  explicit Scene(const std::string& root) : root_(root) {}
  std::string file(const std::string& name) const { return root_ + "/" + name; }
  // A healthy clip of the container `extension`, copied in as "sample<ext>".
  std::string sample(const std::string& extension);
  // The bytes replace whatever the file held before.
  void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const { WriteFile(file(name), bytes); }
  // Writing an empty file first truncates any earlier content, so the file ends up holding only
  // the `length` generated bytes.
  void writeRandom(const std::string& name, size_t length, uint32_t seed) const {
    WriteFile(file(name), {});
    AppendGarbage(file(name), length, seed);
  }
  // Set-up records a reason instead of skipping itself. The test checks `skip_` after set-up
  // returns and only then calls GTEST_SKIP.
  void skip(const std::string& why) { skip_ = why; }
  // Registered steps run in TearDown in reverse order of registration, so the last resource
  // acquired is released first.
  void onTearDown(std::function<void()> step) { cleanups_.push_back(std::move(step)); }

  // An empty string means the row runs.
  std::string skip_;
  std::vector<std::function<void()>> cleanups_;

 private:
  std::string root_;
};

// One row of the table. It gives the set-up, the arguments, the exit code expected and any extra
// checks run after the shared ones.
struct Row {
  std::string name;
  // May leave a fatal failure or a skip reason; the test checks both before running the program.
  std::function<void(Scene&)> setup;
  std::vector<std::string> arguments;  // after "repair"; paths relative to the row's folder
  int exitCode;
  std::vector<std::string> causes;  // standard error holds one of them, in any case
  // May be null, as in OutputFolderNameTooLong; the test calls it only when it is set.
  std::function<void(Scene&, const CliOutcome&)> after;
};

// Googletest uses this overload to print a parameter, so failures show the row's name instead of a
// byte dump of the struct.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// Healthy samples are made once for the whole table.
std::unique_ptr<TempDir> gSamples;
// Maps an extension such as ".mp4" to its healthy clip inside gSamples. TearDownTestSuite clears
// it together with gSamples.
std::map<std::string, std::string> gSampleFor;

// The healthy clip for each extension is built on first request and reused afterwards. Each row
// still gets its own copy, so the program reads a file inside the row's folder. The returned name
// is relative, matching how row arguments name files.
std::string Scene::sample(const std::string& extension) {
  if (!gSamples) gSamples = std::make_unique<TempDir>();
  auto known = gSampleFor.find(extension);
  if (known == gSampleFor.end()) {
    const std::string path = gSamples->file("healthy" + extension);
    MakeHealthyClip(path, extension, 2);
    known = gSampleFor.emplace(extension, path).first;
  }
  CopyFile(known->second, file("sample" + extension));
  return "sample" + extension;
}

// An effective uid of 0 bypasses permission bits, so rows that rely on a denied read or write skip
// when this is true.
bool runningAsRoot() {
  return geteuid() == 0;
}

// ---- crafted headers -------------------------------------------------------

std::vector<uint8_t> randomBytes(size_t length, uint32_t seed) {
  // AppendGarbage works on a file, so the random bytes are produced in a scratch file and read
  // back before the scratch folder goes away.
  TempDir scratch;
  WriteFile(scratch.file("r"), {});
  AppendGarbage(scratch.file("r"), length, seed);
  return ReadFile(scratch.file("r"));
}

// 64 KiB of random bytes follow the crafted header, so a parser that trusts the claimed sizes has
// real data to read past the header.
std::vector<uint8_t> withRandomTail(ByteBuilder head, uint32_t seed) {
  std::vector<uint8_t> bytes = head.data();
  const std::vector<uint8_t> tail = randomBytes(64 * 1024, seed);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// A complete ftyp box: five four-byte fields, which add up to the 20 bytes the box claims as its
// size.
ByteBuilder ftyp() {
  ByteBuilder b;
  b.u32(20).fourcc("ftyp").fourcc("isom").u32(0x200).fourcc("isom");
  return b;
}

// An MP4 whose box `type` claims `size` through the 64-bit size field.
std::vector<uint8_t> mp4WithHugeBox(const char (&type)[5], uint64_t size) {
  // In the ISO base media file format, a 32-bit size of 1 means a 64-bit size follows the type.
  // For example, `uint64_t{1} << 63` makes the box claim 2^63 bytes, although the file holds about
  // 64 KiB.
  ByteBuilder b = ftyp();
  b.u32(1).fourcc(type).u64(size);
  return withRandomTail(b, 11);
}

ByteBuilder ebmlHeader(uint8_t size = 0x9B) {
  ByteBuilder b;
  b.bytes({0x1A, 0x45, 0xDF, 0xA3, size});
  b.bytes({0x42, 0x86, 0x81, 0x01, 0x42, 0xF7, 0x81, 0x01, 0x42, 0x87, 0x81, 0x04, 0x42, 0x85, 0x81, 0x02});
  b.bytes({0x42, 0x82, 0x88}).bytes({'m', 'a', 't', 'r', 'o', 's', 'k', 'a'});
  return b;
}

// 8-byte EBML size fields just below "unknown size".
const std::vector<uint8_t> kHugeEbmlSize = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};

// Segment, Cluster and SimpleBlock each claim the huge size, so every level of nesting the parser
// enters meets an element far larger than the file.
std::vector<uint8_t> mkvWithHugeSegment() {
  ByteBuilder b = ebmlHeader();
  b.bytes({0x18, 0x53, 0x80, 0x67}).bytes(kHugeEbmlSize);  // Segment
  b.bytes({0x1F, 0x43, 0xB6, 0x75}).bytes(kHugeEbmlSize);  // Cluster
  b.bytes({0xE7, 0x81, 0x00});                             // Timecode 0
  b.bytes({0xA3}).bytes(kHugeEbmlSize);                    // SimpleBlock
  return withRandomTail(b, 12);
}

// Here the very first element, the EBML header, claims the huge size, so parsing fails before any
// Segment is reached.
std::vector<uint8_t> mkvWithHugeHeader() {
  ByteBuilder b;
  b.bytes({0x1A, 0x45, 0xDF, 0xA3}).bytes(kHugeEbmlSize);
  return withRandomTail(b, 13);
}

// The RIFF container, the movi LIST and the first stream chunk all claim sizes far beyond the
// roughly 64 KiB file.
std::vector<uint8_t> aviWithHugeChunks() {
  ByteBuilder b;
  b.fourcc("RIFF").bytes({0xFF, 0xFF, 0xFF, 0xFF}).fourcc("AVI ");
  b.fourcc("LIST").bytes({0xF0, 0xFF, 0xFF, 0xFF}).fourcc("movi");
  b.fourcc("00dc").bytes({0xF0, 0xFF, 0xFF, 0xFF});
  return withRandomTail(b, 14);
}

std::vector<uint8_t> flvWithHugeTag() {
  ByteBuilder b;
  b.bytes({'F', 'L', 'V', 0x01, 0x05}).u32(9).u32(0);
  b.u8(9).u24(0xFFFFFF).u24(0).u8(0).u24(0);  // video tag claiming 16 MiB
  return withRandomTail(b, 15);
}

// ---- rows -----------------------------------------------------------------

std::string stripDot(const std::string& extension) {
  // Assumes a leading dot. For example, ".m2ts" becomes "m2ts", which gives row names such as
  // "RandomBytes_m2ts_General".
  return extension.substr(1);
}

// A folder that was never made counts as empty too. This fits runs that fail before creating the
// output folder.
void expectNothingIn(const Scene& scene, const std::string& folder) {
  EXPECT_TRUE(MissingOrEmpty(scene.file(folder))) << folder << " holds something after a failed run";
}

// Ten extensions with two rows each give 20 rows. Because the seed is incremented before use,
// ".mp4" gets 101 and ".ts" gets 110. The General and WithSample rows of one extension share a
// seed.
std::vector<Row> garbageRows() {
  std::vector<Row> rows;
  uint32_t seed = 100;
  for (const std::string extension : {".mp4", ".mov", ".m4v", ".3gp", ".mkv", ".avi", ".flv", ".mts", ".m2ts", ".ts"}) {
    const std::string name = "garbage" + extension;
    ++seed;
    // Shared by both rows of an extension: a failed run must leave "out" missing or empty.
    auto after = [](Scene& scene, const CliOutcome&) { expectNothingIn(scene, "out"); };
    // The only cause listed is the input's name, so standard error must mention the file it failed
    // on.
    rows.push_back({"RandomBytes_" + stripDot(extension) + "_General",
                    [=](Scene& scene) { scene.writeRandom(name, 64 * 1024, seed); },
                    {name, "-o", "out"},
                    1,
                    {name},
                    after});
    // The same garbage, but with a healthy sample of the same container passed through --sample.
    rows.push_back({"RandomBytes_" + stripDot(extension) + "_WithSample",
                    [=](Scene& scene) {
                      scene.writeRandom(name, 64 * 1024, seed);
                      scene.sample(extension);
                    },
                    {name, "-o", "out", "--sample", "sample" + extension},
                    1,
                    {name},
                    after});
  }
  return rows;
}

std::vector<Row> hugeSizeRows() {
  // `bytes` is a function, so each row builds its file during its own set-up instead of when the
  // table is built.
  struct Crafted {
    std::string name;
    std::string file;
    std::function<std::vector<uint8_t>()> bytes;
  };
  // Eight crafted files give 16 rows. Two entries share the name "huge-mdat.mp4", which is
  // harmless because each row has its own folder.
  const std::vector<Crafted> crafted = {
      {"Mp4MdatClaims2Pow63", "huge-mdat.mp4", [] { return mp4WithHugeBox("mdat", uint64_t{1} << 63); }},
      {"Mp4MdatClaimsAllOnes", "huge-mdat.mp4", [] { return mp4WithHugeBox("mdat", ~uint64_t{0}); }},
      {"Mp4MoovClaims2Pow63", "huge-moov.mp4", [] { return mp4WithHugeBox("moov", uint64_t{1} << 63); }},
      {"MovMoovClaims2Pow63", "huge-moov.mov", [] { return mp4WithHugeBox("moov", uint64_t{1} << 63); }},
      {"MkvSegmentClusterBlockHuge", "huge-segment.mkv", mkvWithHugeSegment},
      {"MkvEbmlHeaderHuge", "huge-header.mkv", mkvWithHugeHeader},
      {"AviRiffMoviChunkHuge", "huge-chunks.avi", aviWithHugeChunks},
      {"FlvTagHuge", "huge-tag.flv", flvWithHugeTag},
  };
  std::vector<Row> rows;
  for (const Crafted& c : crafted) {
    // Takes everything from the last dot, so "huge-segment.mkv" gives ".mkv" for the matching
    // sample.
    const std::string extension = c.file.substr(c.file.rfind('.'));
    auto after = [](Scene& scene, const CliOutcome&) { expectNothingIn(scene, "out"); };
    rows.push_back({c.name + "_General",
                    [=](Scene& scene) { scene.writeBytes(c.file, c.bytes()); },
                    {c.file, "-o", "out"},
                    1,
                    {c.file},
                    after});
    rows.push_back({c.name + "_WithSample",
                    [=](Scene& scene) {
                      scene.writeBytes(c.file, c.bytes());
                      scene.sample(extension);
                    },
                    {c.file, "-o", "out", "--sample", "sample" + extension},
                    1,
                    {c.file},
                    after});
  }
  return rows;
}

std::vector<Row> inputKindRows() {
  // Every row in this group fails, and none may leave anything in "out".
  auto after = [](Scene& scene, const CliOutcome&) { expectNothingIn(scene, "out"); };
  return {
      {"InputIsAFifo",
       [](Scene& scene) { ASSERT_EQ(mkfifo(scene.file("pipe.mkv").c_str(), 0644), 0); },
       {"pipe.mkv", "-o", "out"},
       1,
       {"not a regular file"},
       after},
      {"InputIsADirectory",
       [](Scene& scene) { fs::create_directory(scene.file("folder.mkv")); },
       {"folder.mkv", "-o", "out"},
       1,
       {"not a regular file"},
       after},
      {"InputIsASymlinkToDevZero",
       [](Scene& scene) { fs::create_symlink("/dev/zero", scene.file("zero.mkv")); },
       {"zero.mkv", "-o", "out"},
       1,
       {"not a regular file"},
       after},
      {"InputIsUnreadable",
       [](Scene& scene) {
         // `skip` returns void, so `return scene.skip(...)` records the reason and leaves set-up
         // before the file is made.
         if (runningAsRoot()) return scene.skip("root reads any file");
         MakeDamagedClip(scene.file("locked.mkv"));
         // With no permission bits, opening the file fails for a non-root user, and the row
         // expects "Permission denied".
         fs::permissions(scene.file("locked.mkv"), fs::perms::none);
       },
       {"locked.mkv", "-o", "out"},
       1,
       {"Permission denied"},
       after},
      {"InputIsEmpty",
       [](Scene& scene) { scene.writeBytes("empty.mkv", {}); },
       {"empty.mkv", "-o", "out"},
       1,
       {"empty"},
       after},
  };
}

// A repairable clip under an awkward name is saved under that same name.
Row awkwardName(const std::string& rowName, const std::string& fileName) {
  return {rowName,
          [=](Scene& scene) { MakeDamagedClip(scene.file(fileName)); },
          {fileName, "-o", "out"},
          0,
          {},
          [=](Scene& scene, const CliOutcome&) {
            EXPECT_TRUE(DecodesCleanly(scene.file("out/" + fileName))) << "not saved as out/" << fileName;
          }};
}

// Several names embed shell syntax that would create a file named PWNED if run. The shared check
// on NamesBelow with "PWNED" catches that.
std::vector<Row> nameRows() {
  return {
      awkwardName("NameWithQuotes", "it's \"quoted\".mp4"),
      awkwardName("NameWithCommandSubstitution", "$(touch PWNED).mkv"),
      awkwardName("NameWithBackticks", "`touch PWNED`;touch PWNED.mkv"),
      awkwardName("NameWithNewline", "line\nbreak.mkv"),
      awkwardName("NameWithColon", "a:b.mkv"),
      awkwardName("NameLikeAProtocol", "concat:x|y.mkv"),
      awkwardName("NameWithBackslash", "back\\slash.mkv"),
      awkwardName("NameWithPercentPattern", "frame%03d.mkv"),
      awkwardName("NameWithUnicode", "\xC3\x89t\xC3\xA9 \xE2\x98\x80 clip.mkv"),
      awkwardName("NameOf250Bytes", std::string(246, 'L') + ".mkv"),
      // Linux names are bytes: one that is no UTF-8 is repaired like any other.
      awkwardName("NameNotValidUtf8", "caf\xE9 \xFF\xC3.mkv"),
      {"OutputFolderNotValidUtf8",
       [](Scene& scene) { MakeDamagedClip(scene.file("clip.mkv")); },
       {"clip.mkv", "-o", "out\xE9"},
       0,
       {},
       [](Scene& scene, const CliOutcome&) {
         // The JSON report shows this path with U+FFFD in place of the stray byte. The shared
         // check compares it through AsValidUtf8.
         EXPECT_TRUE(DecodesCleanly(scene.file("out\xE9/clip.mkv"))) << "not saved as out\\xE9/clip.mkv";
       }},
  };
}

// Both rows check that a backslash stays part of a name and is never read as a folder separator.
std::vector<Row> backslashRows() {
  return {
      {"BackslashInTheInputIsNoSeparator",
       [](Scene& scene) {
         // Two different clips sit side by side: "bsx/a/b.mkv" in a real subfolder, and
         // "bsx/a\b.mkv" whose name holds a backslash. Their packet counts show which one the
         // program read.
         fs::create_directories(scene.file("bsx/a"));
         MakeDamagedClip(scene.file("bsx/a/b.mkv"), 1);
         MakeDamagedClip(scene.file("bsx/a\\b.mkv"), 3);
       },
       {"bsx/a\\b.mkv", "-o", "out"},
       0,
       {},
       [](Scene& scene, const CliOutcome&) {
         // Frame counts of the backslash clip, the subfolder clip and the saved copy. The saved
         // copy must match the backslash clip within 2.
         const int right = CountPackets(scene.file("bsx/a\\b.mkv"), "v:0");
         const int wrong = CountPackets(scene.file("bsx/a/b.mkv"), "v:0");
         const int saved = CountPackets(scene.file("out/a\\b.mkv"), "v:0");
         // If the two inputs had the same count, the comparison below could not tell them apart,
         // so the row stops here.
         ASSERT_NE(right, wrong);
         EXPECT_NEAR(saved, right, 2) << "out/a\\b.mkv holds " << saved << " frames; the backslash clip has " << right
                                      << ", the one in bsx/a/ has " << wrong;
         // out/b.mkv would appear if "a\b" had been split into a folder "a" and a file "b.mkv".
         EXPECT_FALSE(fs::exists(scene.file("out/b.mkv")));
       }},
      {"BackslashInTheOutputFolderIsNoSeparator",
       [](Scene& scene) { MakeDamagedClip(scene.file("clip.mkv")); },
       {"clip.mkv", "-o", "o\\evil"},
       0,
       {},
       [](Scene& scene, const CliOutcome&) {
         EXPECT_TRUE(DecodesCleanly(scene.file("o\\evil/clip.mkv"))) << "nothing saved in the folder o\\evil";
         // A folder "o" would mean "o\evil" was split at the backslash.
         EXPECT_FALSE(fs::exists(scene.file("o"))) << "a folder o/ was made";
       }},
  };
}

// Mounts a 2 MiB tmpfs on `folder`, or skips the row when that is not allowed.
void mountFullDisk(Scene& scene, const std::string& folder) {
  // The mount point is a plain folder in the row's folder. Mounting usually needs privileges, so a
  // failure turns into a skip, not a test failure.
  fs::create_directory(scene.file(folder));
  const ProgramRun mounted = Run("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", scene.file(folder)});
  if (mounted.exitStatus != 0) return scene.skip("cannot mount a tmpfs here: " + mounted.err);
  const std::string mountPoint = scene.file(folder);
  // The unmount step is registered only after a successful mount, and it runs in TearDown.
  scene.onTearDown([mountPoint] { Run("umount", {mountPoint}); });
  // A clip bigger than the whole file system.
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-t", "8", "-c:v", "mpeg4", "-q:v", "1",
             scene.file("big.mkv")});
  // Damages the tail so the clip needs repair, not only a copy.
  AppendGarbage(scene.file("big.mkv"), 8192);
  // 3 << 20 is 3 MiB, more than the 2 MiB tmpfs holds, so the save must run out of space. A fatal
  // failure here is caught by the HasFatalFailure check after set-up.
  ASSERT_GT(FileSize(scene.file("big.mkv")), 3 << 20) << "the clip must not fit on the 2 MiB file system";
}

std::vector<Row> outputFolderRows() {
  auto clip = [](Scene& scene) { MakeDamagedClip(scene.file("clip.mkv")); };
  return {
      {"OutputFolderMissingIsCreated",
       clip,
       {"clip.mkv", "-o", "new/nested/out"},
       0,
       {},
       [](Scene& scene, const CliOutcome&) { EXPECT_TRUE(DecodesCleanly(scene.file("new/nested/out/clip.mkv"))); }},
      {"OutputFolderReadOnly",
       [=](Scene& scene) {
         // The permissions below are read and execute for everyone with no write bit.
         if (runningAsRoot()) return scene.skip("root writes into any folder");
         clip(scene);
         fs::create_directory(scene.file("out"));
         fs::permissions(scene.file("out"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
       },
       {"clip.mkv", "-o", "out"},
       1,
       {"Permission denied"},
       [](Scene& scene, const CliOutcome&) { EXPECT_TRUE(fs::is_directory(scene.file("out"))); }},
      {"OutputFolderIsARegularFile",
       [=](Scene& scene) {
         clip(scene);
         // A regular file named "out" sits where the output folder should go.
         scene.writeBytes("out", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'});
       },
       {"clip.mkv", "-o", "out"},
       1,
       {"not a directory"},
       [](Scene& scene, const CliOutcome&) { EXPECT_TRUE(fs::is_regular_file(scene.file("out"))); }},
      {"OutputFolderNameTooLong",
       clip,
       {"clip.mkv", "-o", "out/" + std::string(300, 'n')},
       1,
       {"File name too long"},
       nullptr},
      {"OutputFolderOnAFullDisk",
       [=](Scene& scene) { mountFullDisk(scene, "full"); },
       {"big.mkv", "-o", "full"},
       1,
       {"No space left on device"},
       [](Scene& scene, const CliOutcome&) { expectNothingIn(scene, "full"); }},
      {"OutputFolderIsTheInputsOwnFolder",
       clip,
       {"clip.mkv", "-o", "."},
       0,
       {},
       [](Scene& scene, const CliOutcome&) { EXPECT_TRUE(DecodesCleanly(scene.file("clip (1).mkv"))); }},
      {"FailedRunRemovesTheOutputFolderItMade",
       [](Scene& scene) { scene.writeRandom("garbage.mkv", 65536, 7); },
       {"garbage.mkv", "-o", "newdir"},
       1,
       {"garbage.mkv"},
       [](Scene& scene, const CliOutcome&) {
         // The run created "newdir" itself, so after saving nothing it must remove the folder
         // again.
         EXPECT_FALSE(fs::exists(scene.file("newdir"))) << "the run made newdir, saved nothing and left it behind";
       }},
      {"FailedRunKeepsAnOutputFolderThatExisted",
       [](Scene& scene) {
         scene.writeRandom("garbage.mkv", 65536, 7);
         fs::create_directory(scene.file("existing"));
       },
       {"garbage.mkv", "-o", "existing"},
       1,
       {"garbage.mkv"},
       [](Scene& scene, const CliOutcome&) { EXPECT_TRUE(fs::is_directory(scene.file("existing"))); }},
  };
}

// For ".wmv" and ".webm", a damaged clip plus a sample must be refused with "no advanced repair",
// and nothing may be saved.
std::vector<Row> advancedRepairRows() {
  std::vector<Row> rows;
  for (const std::string extension : {".wmv", ".webm"}) {
    const std::string name = "damaged" + extension;
    rows.push_back({"NoAdvancedRepairFor_" + stripDot(extension),
                    [=](Scene& scene) {
                      MakeHealthyClip(scene.file(name), extension, 2);
                      AppendGarbage(scene.file(name), 8192);
                      scene.sample(extension);
                    },
                    {name, "-o", "out", "--sample", "sample" + extension},
                    1,
                    {"no advanced repair"},
                    [](Scene& scene, const CliOutcome&) { expectNothingIn(scene, "out"); }});
  }
  rows.push_back({"FramesListIntoAMissingFolder",
                  [](Scene& scene) {
                    scene.sample(".mp4");
                    MakeHealthyClip(scene.file("cut.mp4"), ".mp4", 4);
                    // Keeps the first 70 percent using integer arithmetic. For example, 1000 bytes
                    // become 700.
                    TruncateTo(scene.file("cut.mp4"), FileSize(scene.file("cut.mp4")) * 7 / 10);
                  },
                  {"cut.mp4", "-o", "out", "--sample", "sample.mp4", "--frames-list", "nowhere/frames-list.txt"},
                  1,
                  {"frames-list.txt"},
                  [](Scene& scene, const CliOutcome&) { EXPECT_FALSE(fs::exists(scene.file("nowhere"))); }});
  return rows;
}

// The families are concatenated in a fixed order. Row names must stay unique and use only letters,
// digits and underscores, because they become the test names.
std::vector<Row> allRows() {
  std::vector<Row> rows;
  for (auto family :
       {garbageRows, hugeSizeRows, inputKindRows, nameRows, backslashRows, outputFolderRows, advancedRepairRows}) {
    const std::vector<Row> more = family();
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

// ---- the checks every row gets ---------------------------------------------

// `text` with every byte that is no part of well-formed UTF-8 replaced by U+FFFD.
std::string AsValidUtf8(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    for (size_t candidate = 1; candidate <= 4 && at + candidate <= text.size() && length == 0; ++candidate)
      if (IsValidUtf8(text.substr(at, candidate))) length = candidate;
    if (length == 0) {
      // The UTF-8 encoding of U+FFFD.
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

// The program writes to cache/ and state/ inside the row folder. Those paths are dropped so they
// count neither as changed inputs nor as results. `rfind(prefix, 0) == 0` is a prefix test.
std::map<std::string, std::string> hashesOutsideEngineFolders(const TempDir& dir) {
  std::map<std::string, std::string> hashes = HashFilesBelow(dir.path());
  std::erase_if(hashes, [&](const auto& entry) {
    return entry.first.rfind(dir.file("cache/"), 0) == 0 || entry.first.rfind(dir.file("state/"), 0) == 0;
  });
  return hashes;
}

// The JSON report parses, and what it says agrees with the exit code;
// returns the outputs it reports as saved.
std::set<std::string> checkJsonReport(const CliOutcome& outcome) {
  std::set<std::string> saved;
  EXPECT_TRUE(IsValidUtf8(outcome.out)) << "the JSON report is not valid UTF-8";
  Poco::JSON::Object::Ptr report;
  try {
    report = Poco::JSON::Parser().parse(outcome.out).extract<Poco::JSON::Object::Ptr>();
  } catch (const std::exception& error) {
    if (outcome.out.empty())
      ADD_FAILURE() << "--json printed nothing on standard output";
    else
      ADD_FAILURE() << "--json printed no valid JSON (" << error.what() << "):\n" << outcome.out;
    return saved;
  }
  const Poco::JSON::Array::Ptr files = report->getArray("files");
  if (!files) {
    ADD_FAILURE() << "the JSON report has no \"files\" array:\n" << outcome.out;
    return saved;
  }
  size_t notSaved = 0;
  for (size_t i = 0; i < files->size(); ++i) {
    const Poco::JSON::Object::Ptr file = files->getObject(static_cast<unsigned>(i));
    if (file->optValue<std::string>("status", "") == "saved")
      saved.insert(fs::path(file->optValue<std::string>("output", "")).lexically_normal().string());
    else
      ++notSaved;
  }
  const bool interrupted = report->optValue<bool>("interrupted", true);
  EXPECT_FALSE(interrupted) << "no row interrupts the run";
  EXPECT_EQ(report->optValue<int>("saved", -1), static_cast<int>(files->size() - notSaved)) << outcome.out;
  EXPECT_EQ(report->optValue<int>("failed", -1), static_cast<int>(notSaved)) << outcome.out;
  // Exit 0 requires at least one file, every file saved, and no interruption. Any other exit needs
  // a failure, an interruption or an empty file list.
  if (outcome.exitCode == 0) {
    EXPECT_TRUE(files->size() > 0 && notSaved == 0 && !interrupted) << "exit 0 but the report says:\n" << outcome.out;
  } else {
    EXPECT_TRUE(notSaved > 0 || interrupted || files->size() == 0)
        << "exit " << outcome.exitCode << " but the report says all was saved:\n"
        << outcome.out;
  }
  return saved;
}

class CliRobustness : public CliFixture, public ::testing::WithParamInterface<Row> {
 protected:
  // Runs once after all rows. Clearing the map keeps later lookups from returning paths inside the
  // deleted folder.
  static void TearDownTestSuite() {
    gSamples.reset();
    gSampleFor.clear();
  }
  // Reverse order undoes set-up steps last-first, for example unmounting the tmpfs.
  void TearDown() override {
    for (auto step = scene.cleanups_.rbegin(); step != scene.cleanups_.rend(); ++step) (*step)();
  }
  // Built after the CliFixture base, so the fixture's folder already exists.
  Scene scene{dir.path()};
};

TEST_P(CliRobustness, LeavesInputsAloneAndOnlyCompleteResults) {
  const Row& row = GetParam();
  SCOPED_TRACE("row " + row.name);
  // An ASSERT inside set-up only leaves the lambda, so the fatal-failure check below is what stops
  // the row.
  row.setup(scene);
  if (HasFatalFailure()) return;
  if (!scene.skip_.empty()) GTEST_SKIP() << scene.skip_;
  // Taken after set-up, so every file set-up made counts as an input that must survive unchanged.
  const std::map<std::string, std::string> before = hashesOutsideEngineFolders(dir);

  std::vector<std::string> arguments = row.arguments;
  arguments.push_back("--json");
  const CliOutcome outcome = RunReelfixRepair(arguments, dir.path());
  // A crash, signal or timeout makes the other checks meaningless, so the row ends here.
  ASSERT_FALSE(outcome.timedOut || outcome.signal != 0) << outcome.describe() << "\n" << outcome.err;

  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  if (!row.causes.empty()) {
    bool named = false;
    // Any one of the causes suffices, matched without regard to case. The message shows only the
    // first one.
    for (const std::string& cause : row.causes) named = named || ContainsNoCase(outcome.err, cause);
    EXPECT_TRUE(named) << "standard error does not give the cause \"" << row.causes.front() << "\":\n" << outcome.err;
  }

  const std::map<std::string, std::string> after = hashesOutsideEngineFolders(dir);
  // Only files present before the run are checked here; new files are judged below.
  for (const auto& [path, hash] : before) {
    const auto now = after.find(path);
    EXPECT_TRUE(now != after.end() && now->second == hash) << path << " changed or went away";
  }
  EXPECT_EQ(NamesBelow(dir.path(), ".reelfix-"), std::vector<std::string>{}) << "temporary files left behind";
  EXPECT_EQ(NamesBelow(dir.path(), "PWNED", true), std::vector<std::string>{}) << "a name was run as a command";
  EXPECT_TRUE(noWorkFolderLeft()) << "a work folder is left in " << cacheFolder();

  // Whatever the run left is a complete result that the report names.
  const std::set<std::string> reported = checkJsonReport(outcome);
  std::set<std::string> made;
  std::set<std::string> madeAsJsonShowsThem;  // JSON is UTF-8: a stray byte of a name shows as U+FFFD
  for (const auto& entry : after)
    if (!before.count(entry.first)) {
      made.insert(fs::path(entry.first).lexically_normal().string());
      madeAsJsonShowsThem.insert(AsValidUtf8(fs::path(entry.first).lexically_normal().string()));
    }
  // Set equality works both ways: no saved file may be missing from the report, and the report may
  // not claim a file that was not left behind.
  EXPECT_EQ(madeAsJsonShowsThem, reported) << "files the run left behind vs. files the JSON report names as saved";
  // Compares the raw paths, not the U+FFFD forms, so the real file is opened.
  for (const std::string& output : made) {
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << output << " is not a complete result: " << errors;
  }
  // Runs last, after the shared checks, and only when the row defines extra checks.
  if (row.after) row.after(scene, outcome);
}

// The name generator uses each row's name as the test name; googletest rejects duplicate or
// non-alphanumeric names.
INSTANTIATE_TEST_SUITE_P(Rows, CliRobustness, ::testing::ValuesIn(allRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
