// The one verdict on a repaired file: its rules on measured facts, and end to
// end through the loaded engine on results that once passed for repaired
// (no playable video, a copy cut short by a full disk, a wrong sample).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

#include "ResultVerdict.h"
#include "support/ManagerFixture.h"
#include "support/PacketList.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Builds the decode facts of a file that has video: `tried` and `bad` fill the picture counts of
// the check, `whole` the pictures that decoded, `packets` the video packets seen, and `end`
// whether the read reached the end of the file. For example, health(24, 12, 12, 90, false) is 24
// pictures tried, 12 broken, 12 whole, out of 90 packets, with the file not read to its end.
kq::DecodeHealth health(int tried, int bad, int whole, int packets, bool end) {
  kq::DecodeHealth h;
  h.framesTried = tried;
  h.framesBad = bad;
  h.hasVideo = true;
  h.picturesDecoded = whole;
  h.videoPackets = packets;
  h.reachedEnd = end;
  return h;
}

// Feeds measured facts straight to JudgeResult, with no engine and no files, and checks the kind
// of each verdict and a fragment of its text.
TEST(ResultVerdict, Rules) {
  constexpr int64_t kMiB = 1 << 20;
  // Left default-constructed, with no field set. The cases pair it with videoExpected so that a
  // sound file with no video is kept, while a video file that came back as sound only fails.
  kq::DecodeHealth noVideo;
  kq::DecodeHealth noDecoder;
  noDecoder.hasVideo = true;
  noDecoder.noDecoder = true;
  kq::DecodeHealth refused;
  refused.hasVideo = true;
  refused.setUpRefused = true;
  struct Case {
    const char* name;
    bool advanced;
    bool videoExpected;
    kq::DecodeHealth decoding;
    int64_t damagedBytes;
    int64_t unusedBytes;
    kq::VerdictKind kind;
    const char* says;  // a part of the text, "" for none
  };
  // The cases pin the borders. 12 of 24 pictures broken is kept with a warning, while 20 of 24
  // fails. One or two pictures from megabytes fail only in an advanced repair whose read reached
  // the end. Three pictures, a read that stopped early, a 1 MiB file or a general repair keep the
  // result. unusedBytes is -1 in every case but one.
  const Case cases[] = {
      {"clean video", false, true, health(50, 0, 50, 51, false), 9 * kMiB, -1, kq::VerdictKind::kKept, ""},
      {"sound file, no video", false, false, noVideo, kMiB, -1, kq::VerdictKind::kKept, ""},
      {"video file, sound only", false, true, noVideo, kMiB, -1, kq::VerdictKind::kFailed, "no playable video"},
      {"advanced, sound only", true, true, noVideo, kMiB, -1, kq::VerdictKind::kFailed, "no playable video"},
      {"video without pictures", false, true, health(0, 0, 0, 0, true), kMiB, -1, kq::VerdictKind::kFailed,
       "holds no pictures"},
      {"no key picture survived", false, true, health(0, 0, 0, 40, true), kMiB, -1, kq::VerdictKind::kFailed,
       "none of its first 40 pictures is a key picture"},
      {"wrong sample, no key picture", true, true, health(0, 0, 0, 40, true), kMiB, -1, kq::VerdictKind::kFailed,
       "no key picture survived in the damaged file, or the sample does not seem to fit"},
      {"nothing decodes, general", false, true, health(3, 3, 0, 3, true), kMiB, -1, kq::VerdictKind::kFailed,
       "3 of the first 3 pictures"},
      {"nothing decodes, advanced", true, true, health(24, 24, 0, 90, false), kMiB, -1, kq::VerdictKind::kFailed,
       "24 of the first 24 pictures of the repaired video do not decode: the sample does not seem to fit"},
      {"most broken", true, true, health(24, 20, 4, 90, false), kMiB, -1, kq::VerdictKind::kFailed,
       "20 of the first 24"},
      {"half broken is kept", true, true, health(24, 12, 12, 90, false), kMiB, -1, kq::VerdictKind::kKeptWithWarning,
       "12 of the first 24 pictures of the repaired video decode with errors"},
      {"a few broken", false, true, health(75, 3, 72, 100, false), kMiB, -1, kq::VerdictKind::kKeptWithWarning,
       "3 of the first 75"},
      {"one picture of megabytes, mostly unused", true, true, health(1, 0, 1, 1, true), 40 * kMiB, 39 * kMiB,
       kq::VerdictKind::kFailed, "only 1 picture could be recovered from 40.0 MB of damaged data: most of it matched"},
      {"two pictures of megabytes", true, true, health(2, 0, 2, 2, true), 3 * kMiB, -1, kq::VerdictKind::kFailed,
       "little of its video survived"},
      {"one picture of a small file", true, true, health(1, 0, 1, 1, true), kMiB, -1, kq::VerdictKind::kKept, ""},
      {"three pictures of megabytes", true, true, health(3, 0, 3, 3, true), 40 * kMiB, -1, kq::VerdictKind::kKept, ""},
      {"few pictures read, more in the file", true, true, health(1, 0, 1, 1, false), 40 * kMiB, -1,
       kq::VerdictKind::kKept, ""},
      {"general repair keeps what the file had", false, true, health(1, 0, 1, 1, true), 40 * kMiB, -1,
       kq::VerdictKind::kKept, ""},
      {"video no decoder here reads", true, true, noDecoder, 40 * kMiB, -1, kq::VerdictKind::kKept, ""},
      {"decoder refuses the sample's set-up", true, true, refused, kMiB, -1, kq::VerdictKind::kFailed,
       "the decoder refuses its set-up: the sample does not seem to fit"},
  };
  // Each case starts from fresh facts, so no field carries over from the case before it.
  for (const Case& c : cases) {
    kq::ResultFacts facts;
    facts.advanced = c.advanced;
    facts.videoExpected = c.videoExpected;
    facts.decoding = c.decoding;
    facts.damagedBytes = c.damagedBytes;
    facts.unusedBytes = c.unusedBytes;
    const kq::Verdict verdict = kq::JudgeResult(facts);
    EXPECT_EQ(verdict.kind, c.kind) << c.name << ": " << verdict.text;
    // An empty `says` demands an empty text. Otherwise the fragment only has to appear somewhere
    // in the text.
    if (*c.says == '\0')
      EXPECT_EQ(verdict.text, "") << c.name;
    else
      EXPECT_NE(verdict.text.find(c.says), std::string::npos) << c.name << ": " << verdict.text;
  }
}

// A tmpfs of a given size: the real full disk. Mounting needs root, as the
// test machines run; elsewhere the tests that need one skip.
class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` at `folder`, mode 0700, with nosuid and nodev. A failed mount, as
  // without root, only leaves mounted_ false, and callers test mounted() to skip.
  SmallDisk(const std::string& folder, int64_t bytes) : folder_(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    // A detached unmount succeeds even while a file on the disk is still open, so the destructor
    // does not fail on a busy mount.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  static int64_t freeBytes(const std::string& folder) {
    struct statvfs disk {};
    // Free space for an unprivileged writer is the available blocks times the fragment size. It is
    // multiplied as int64_t so a large disk does not overflow, and it is -1 when statvfs fails.
    return statvfs(folder.c_str(), &disk) == 0 ? int64_t(disk.f_bavail) * int64_t(disk.f_frsize) : -1;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class ResultVerdictRepair : public ManagerFixture {
 protected:
  // The manager works in a folder on a disk of `bytes`.
  bool useSmallDisk(int64_t bytes) {
    // The new disk is mounted before any previous one is destroyed. For this reason the tests
    // reset `disk` before calling again on the same folder.
    disk = std::make_unique<SmallDisk>(dir.file("small"), bytes);
    if (!disk->mounted()) return false;
    smallWork = dir.file("small/work");
    // Re-initialises the fixture's manager so that its work folder lies on the small disk. It is
    // false when either the mount or Init fails.
    return manager->Init(&delegate, W(logDir).c_str(), W(smallWork).c_str()) == 0;
  }
  // Joins every message that starts with "Error: ", one per line, so a test can search it for a
  // cause and print it whole when the search fails.
  std::string errors() {
    std::string all;
    for (const std::string& message : delegate.messages())
      if (message.rfind("Error: ", 0) == 0) all += message + "\n";
    return all;
  }
  std::string warnings() {
    std::string all;
    for (const std::string& message : delegate.messages())
      if (message.rfind("Warning: ", 0) == 0) all += message + "\n";
    return all;
  }
  // Walks the small work folder once one is in use, else the fixture's. It finds a result left
  // behind as any regular file whose parent folder's name contains "Repaired", such as
  // RepairedVideo/x.
  bool workFolderHoldsNoResult() {
    for (const auto& entry : fs::recursive_directory_iterator(smallWork.empty() ? workDir : smallWork))
      if (entry.is_regular_file() &&
          entry.path().parent_path().filename().string().find("Repaired") != std::string::npos)
        return false;
    return true;
  }

  // Owned here so that the tmpfs is unmounted when the fixture is torn down. smallWork stays empty
  // until useSmallDisk succeeds.
  std::unique_ptr<SmallDisk> disk;
  std::string smallWork;
};

// An AVI without its index: ffmpeg reads it by walking the chunks, and its
// copy, index and reserved header space added, is larger than the input.
std::string unindexedAvi(TempDir& dir) {
  // 40 s of tiny 50 fps MPEG-4 video with 8 kHz PCM sound, so the file is long in chunks and
  // fairly small in bytes.
  const std::string indexed = dir.file("indexed.avi");
  MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=50", "-f", "lavfi", "-i", "sine", "-t", "40", "-c:v",
             "mpeg4", "-c:a", "pcm_s16le", "-ar", "8000", indexed});
  std::vector<uint8_t> bytes = ReadFile(indexed);
  const std::string tag = "idx1";
  // Takes the last "idx1" so a match inside the data is not used. Erasing from there drops the
  // index chunk and everything after it.
  const auto at = std::find_end(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  EXPECT_NE(at, bytes.end());
  bytes.erase(at, bytes.end());
  const std::string unindexed = dir.file("unindexed.avi");
  WriteFile(unindexed, bytes);
  return unindexed;
}

TEST_F(ResultVerdictRepair, GeneralRepairOnAFullDiskFailsNamingIt) {
  const std::string avi = unindexedAvi(dir);
  const int64_t size = FileSize(avi);
  // Too small for a copy of the input: refused before ffmpeg starts.
  {
    // Half the input cannot hold even a plain copy, so the manager has to refuse before ffmpeg
    // runs.
    if (!useSmallDisk(size / 2)) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(manager->GeneralRepair(W(avi).c_str()), -1);
    EXPECT_NE(errors().find("No space left on device (the repaired copy needs about 1 MB"), std::string::npos)
        << errors();
    EXPECT_EQ(previewOf(avi), "");
    EXPECT_TRUE(workFolderHoldsNoResult());
  }
  // Room for the input, not for the larger copy: ffmpeg is cut short, and
  // what it wrote (which would open) is not kept.
  delegate.clear();
  // Unmounts the first disk before a larger one is mounted on the same folder.
  disk.reset();
  ASSERT_TRUE(useSmallDisk(size + (1 << 20)));
  // The result folder is made before the disk is filled, so its creation is not what runs out of
  // space.
  fs::create_directories(smallWork + "/RepairedVideo");
  // The filler leaves free space of the input size plus 16 KiB. If F bytes are free, F - size -
  // 16384 are filled, which is enough to pass the size check but not for the larger remuxed copy.
  const int64_t filler = SmallDisk::freeBytes(smallWork) - size - 16384;
  ASSERT_GT(filler, 0);
  // The filler lies on the small disk, outside the work folder, so the result check does not count
  // it.
  WriteFile(dir.file("small/filler"), std::vector<uint8_t>(size_t(filler), 0));
  EXPECT_EQ(manager->GeneralRepair(W(avi).c_str()), -1);
  EXPECT_NE(errors().find("cannot write into the work folder " + smallWork + ": No space left on device"),
            std::string::npos)
      << errors();
  EXPECT_EQ(previewOf(avi), "");
  EXPECT_TRUE(workFolderHoldsNoResult());
  // With room again the same file repairs: the disk, not the file, was at fault.
  fs::remove(dir.file("small/filler"));
  // Removing the filler alone turns the failure into success on the same input.
  EXPECT_EQ(manager->GeneralRepair(W(avi).c_str()), 0) << errors();
}

TEST_F(ResultVerdictRepair, AdvancedRepairOnAFullDiskBlamesTheDiskNotTheSample) {
  for (const char* extension : {"mkv", "avi", "flv", "mts"}) {
    SCOPED_TRACE(extension);
    const std::string sample = dir.file(std::string("sample.") + extension);
    // A high bit rate makes the file big enough that a third of it cannot hold the rebuilt result.
    MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-b:v", "4M", sample});
    const std::string damaged = dir.file(std::string("damaged.") + extension);
    CopyFile(sample, damaged);
    // Zeroing the first 32 bytes breaks the container header, so the repair has to lean on the
    // sample.
    ZeroRange(damaged, 0, 32);
    disk.reset();
    // A disk of a third of the damaged file's size runs out while the result is being written.
    if (!useSmallDisk(FileSize(damaged) / 3)) GTEST_SKIP() << "no tmpfs can be mounted here";
    delegate.clear();
    EXPECT_EQ(manager->AdvanceRepair(W(damaged).c_str(), W(sample).c_str()), -1);
    EXPECT_NE(errors().find("No space left on device"), std::string::npos) << errors();
    // A full disk must never be reported as a sample that does not fit.
    EXPECT_EQ(errors().find("sample"), std::string::npos) << errors();
    EXPECT_EQ(previewOf(damaged), "");
    EXPECT_TRUE(workFolderHoldsNoResult());
  }
}

TEST_F(ResultVerdictRepair, ResultsWithoutPlayableVideoFail) {
  // FLV: only its script tags, over and over.
  const std::string flv = dir.file("full.flv");
  MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "flv1", flv});
  const std::vector<uint8_t> flvBytes = ReadFile(flv);
  // Keeps the FLV file header and the size of the tag before it, 13 bytes in all.
  std::vector<uint8_t> scripts(flvBytes.begin(), flvBytes.begin() + 13);
  for (size_t at = 13; at + 15 <= flvBytes.size();) {
    // A tag is a type byte, a 24-bit big-endian data size, then the rest of an 11-byte header, the
    // data and a 4-byte trailing size. Each tag therefore spans 15 + size bytes.
    const size_t size = (size_t(flvBytes[at + 1]) << 16) | (size_t(flvBytes[at + 2]) << 8) | flvBytes[at + 3];
    // Only script tags (type 18) are copied, 50 times each. The audio and video tags are dropped,
    // so no picture is left.
    if (flvBytes[at] == 18)
      for (int copy = 0; copy < 50; ++copy)
        scripts.insert(scripts.end(), flvBytes.begin() + long(at), flvBytes.begin() + long(at + 15 + size));
    at += 15 + size;
  }
  const std::string scriptOnly = dir.file("scripts.flv");
  WriteFile(scriptOnly, scripts);

  // MP4 whose video track lost its frame table: sound alone would come back.
  const std::string mp4 = dir.file("clip.mp4");
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine", "-t", "2", "-c:v",
             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", mp4});
  std::vector<uint8_t> mp4Bytes = ReadFile(mp4);
  const std::string stsz = "stsz";
  const auto firstStsz = std::search(mp4Bytes.begin(), mp4Bytes.end(), stsz.begin(), stsz.end());
  ASSERT_NE(firstStsz, mp4Bytes.end());  // the video track comes first
  // version/flags (4), sample size (4), then the sample count: zero.
  std::fill(firstStsz + 12, firstStsz + 16, 0);
  const std::string videoless = dir.file("videoless.mp4");
  WriteFile(videoless, mp4Bytes);

  // MTS that lost its head with its only key picture; ffmpeg cannot even
  // remux it, an advanced repair keeps what is left.
  const std::string mts = dir.file("clip.mts");
  // With one key picture every 250 frames, a 4 s clip at 25 fps (100 frames) has only the first.
  // Zeroing the first third removes it.
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "libx264", "-preset", "ultrafast",
             "-pix_fmt", "yuv420p", "-g", "250", "-x264-params", "repeat-headers=1", mts});
  const std::string headless = dir.file("headless.mts");
  CopyFile(mts, headless);
  ZeroRange(headless, 0, FileSize(headless) / 3);

  // AVI whose sample is of another codec: every picture is read as H.264.
  const std::string avi = dir.file("mpeg4.avi");
  // An MPEG-4 Part 2 file repaired with an H.264 sample of another size, after its first 4 KiB are
  // zeroed.
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "mpeg4", "-g", "12", avi});
  const std::string aviSample = dir.file("h264.avi");
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast",
             "-pix_fmt", "yuv420p", aviSample});
  const std::string aviHeadless = dir.file("headless.avi");
  CopyFile(avi, aviHeadless);
  ZeroRange(aviHeadless, 0, 4096);

  struct Case {
    const char* name;
    std::string damaged;
    std::string sample;  // "" for a general repair
    const char* cause;
    bool blamesSample;
  };
  // blamesSample marks the cases whose cause must name the sample. The other cases must not name
  // it.
  const Case cases[] = {
      {"FLV of script tags, general", scriptOnly, "", "ffmpeg could not rebuild a playable file", false},
      {"FLV of script tags, advanced", scriptOnly, flv, "no audio or video data survived", false},
      {"MP4 without video frames, general", videoless, "", "holds no playable video", false},
      {"MTS without a key picture", headless, mts, "none of its first", true},
      {"AVI with another codec's sample", aviHeadless, aviSample, "the sample does not seem to fit", true},
  };
  for (const Case& c : cases) {
    delegate.clear();
    const int result = c.sample.empty() ? manager->GeneralRepair(W(c.damaged).c_str())
                                        : manager->AdvanceRepair(W(c.damaged).c_str(), W(c.sample).c_str());
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_NE(errors().find(c.cause), std::string::npos) << c.name << "\n" << errors();
    // Fails both when an expected sample blame is missing and when one appears where the cause
    // lies elsewhere.
    EXPECT_EQ(errors().find("does not seem to fit") != std::string::npos, c.blamesSample) << c.name << "\n" << errors();
    EXPECT_EQ(previewOf(c.damaged), "") << c.name;
    // A failed repair leaves nothing to save, so SaveAs fails too.
    EXPECT_EQ(manager->SaveAs(W(dir.file("saved")).c_str(), W(c.damaged).c_str()), -1) << c.name;
  }
  EXPECT_TRUE(workFolderHoldsNoResult());
  // The save folder may exist, but only when it is empty.
  EXPECT_FALSE(fs::exists(dir.file("saved")) && !fs::is_empty(dir.file("saved")));
}

TEST_F(ResultVerdictRepair, SomePicturesWithErrorsAreKeptWithAWarning) {
  const std::string clip = dir.file("clip.mkv");
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3", "-c:v", "mpeg4", "-g", "25", "-q:v", "3",
             clip});
  // Garbage inside a few pictures in the middle of the first second.
  const int64_t size = FileSize(clip);
  std::vector<uint8_t> bytes = ReadFile(clip);
  // Flips 300 bytes at one ninth and at one sixth of the file, inside a few pictures. The
  // container stays readable.
  for (int64_t at : {size / 9, size / 6})
    for (int64_t i = 0; i < 300; ++i) bytes[size_t(at + i)] ^= 0x5a;
  WriteFile(clip, bytes);

  // Pictures that decode with errors still make a kept result. It gets a warning, not an error.
  ASSERT_EQ(manager->GeneralRepair(W(clip).c_str()), 0) << errors();
  EXPECT_EQ(errors(), "");
  EXPECT_NE(warnings().find("pictures of the repaired video decode with errors"), std::string::npos) << warnings();
  EXPECT_NE(previewOf(clip), "");

  // Sound-only files are what they should be, and a clean clip says nothing.
  const std::string sound = dir.file("sound.m4a");
  MakeMedia({"-f", "lavfi", "-i", "sine", "-t", "2", "-c:a", "aac", sound});
  const std::string healthy = dir.file("healthy.mkv");
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg4", healthy});
  // Neither a sound-only file nor a clean clip may draw a warning.
  for (const std::string& file : {sound, healthy}) {
    delegate.clear();
    EXPECT_EQ(manager->GeneralRepair(W(file).c_str()), 0) << file << errors();
    EXPECT_EQ(warnings(), "") << file;
  }
}

// An advanced repair that keeps two pictures of megabytes is no repair: the
// damaged file is the sample's first key picture, then 3 MiB of noise.
TEST_F(ResultVerdictRepair, AlmostNothingKeptOfALargeFileFails) {
  const std::string sample = dir.file("sample.mp4");
  MakeMedia({"-f",      "lavfi",     "-i",       "testsrc2=size=320x240:rate=25",
             "-f",      "lavfi",     "-i",       "sine",
             "-t",      "4",         "-c:v",     "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p",
             "-g",      "25",        "-c:a",     "aac",
             sample});
  const std::vector<uint8_t> bytes = ReadFile(sample);
  const std::vector<PacketInfo> video = ListPackets(sample, "v:0");
  ASSERT_FALSE(video.empty());
  // The video packet that comes first in the file must be a key picture, so the damaged file opens
  // with a decodable picture.
  const PacketInfo first = *std::min_element(video.begin(), video.end(),
                                             [](const PacketInfo& a, const PacketInfo& b) { return a.pos < b.pos; });
  ASSERT_TRUE(first.key);
  std::vector<uint8_t> body(bytes.begin() + first.pos, bytes.begin() + first.pos + first.size);
  uint32_t noise = 12345;
  // Appends 3 << 20 = 3,145,728 bytes from a fixed-seed linear generator, using the top byte of
  // each step, so every run gets the same noise.
  for (int i = 0; i < 3 << 20; ++i) {
    noise = noise * 1664525u + 1013904223u;
    body.push_back(uint8_t(noise >> 24));
  }
  // The first box's size, read big-endian from its first four bytes. That box alone is copied, so
  // the damaged file has no index.
  const uint32_t ftyp = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + ftyp);
  // The mdat size counts its own 8-byte header. The file is then the first box, one key picture
  // and the noise.
  const uint32_t mdat = uint32_t(body.size() + 8);
  for (int shift : {24, 16, 8, 0}) damaged.push_back(uint8_t(mdat >> shift));
  for (char c : std::string("mdat")) damaged.push_back(uint8_t(c));
  damaged.insert(damaged.end(), body.begin(), body.end());
  const std::string path = dir.file("noise.mp4");
  WriteFile(path, damaged);

  EXPECT_EQ(manager->AdvanceRepair(W(path).c_str(), W(sample).c_str()), -1);
  // 3 MiB of noise plus one packet is reported as 3.0 MB. The cause says the data matched nothing
  // in the sample.
  EXPECT_NE(errors().find("could be recovered from 3.0 MB of damaged data: most of it matched nothing in the sample"),
            std::string::npos)
      << errors();
  EXPECT_EQ(previewOf(path), "");
  EXPECT_TRUE(workFolderHoldsNoResult());
}

}  // namespace
