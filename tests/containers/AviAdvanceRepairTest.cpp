#include <gtest/gtest.h>

#include <memory>

#include "containers/AviAdvanceRepair.h"
#include "containers/ContainerTestMedia.h"
#include "core/KQPath.h"
#include "support/ContainerRepairHarness.h"
#include "support/TestSupport.h"

using namespace testing_support;
using container_tests::Damage;

namespace {

uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The chunks [start, end) of a healthy file's "movi" list. ffprobe reports
// where a packet's data starts, and splits long audio chunks into several
// packets; a packet survives only with its whole chunk.
PacketExtent aviExtent(const std::string& healthy) {
  const std::vector<uint8_t> bytes = ReadFile(healthy);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::pair<int64_t, int64_t>> chunks;
  for (size_t pos = text.find("movi") + 4; pos + 8 <= bytes.size();) {
    const uint32_t size = le32(bytes.data() + pos + 4);
    if (text.compare(pos, 4, "idx1") == 0) break;
    chunks.push_back({pos, pos + 8 + size + (size & 1)});
    pos += 8 + size + (size & 1);
  }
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
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

// The header of a video chunk in the middle of the movie data.
int64_t middleChunk(const std::string& path) {
  std::vector<PacketInfo> video;
  for (const PacketInfo& p : ListPackets(path))
    if (p.stream == 0) video.push_back(p);
  return video.empty() ? 0 : video[video.size() / 2].pos - 8;
}

std::vector<Damage> aviDamages() {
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
         TruncateTo(path, index);
         return std::make_pair(index, FileSize(path) + 1);
       }},
      {"garbage between chunks",
       [](const std::string& path) {
         InsertGarbage(path, middleChunk(path), 5000, 7);
         return std::make_pair<int64_t, int64_t>(0, 0);
       }},
      {"one bad byte in a chunk id",
       [](const std::string& path) {
         const int64_t at = middleChunk(path);
         std::vector<uint8_t> bytes = ReadFile(path);
         bytes[static_cast<size_t>(at)] = 'X';
         WriteFile(path, bytes);
         return std::make_pair(at, at + 1);
       }},
      {"cut short",
       [](const std::string& path) {
         const int64_t cut = FileSize(path) * 7 / 10;
         TruncateTo(path, cut);
         return std::make_pair(cut, INT64_MAX);
       }},
  };
}

struct AviSubject {
  const char* name;
  std::vector<std::string> healthyArgs;  // ffmpeg arguments before the output name
  std::vector<std::string> sampleArgs;
};

// Healthy files and samples made by ffmpeg with the same settings but other pictures.
std::vector<std::string> lavfi(const std::string& video, const std::string& seconds,
                               const std::vector<std::string>& codecs) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", video + "=size=320x240:rate=25:duration=" + seconds,
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds};
  args.insert(args.end(), codecs.begin(), codecs.end());
  return args;
}

const std::vector<std::string> kMjpegPcm = {"-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le", "-ac", "1"};
const std::vector<std::string> kMpeg4Mp3 = {"-c:v", "mpeg4", "-q:v",       "3",    "-g",
                                            "12",   "-c:a",  "libmp3lame", "-b:a", "64k"};

class AviManagerRepair : public ::testing::TestWithParam<AviSubject> {};

TEST_P(AviManagerRepair, EveryDamageDecodesWithTheSurvivingFrames) {
  TempDir dir;
  const AviSubject& subject = GetParam();
  const std::string healthy = dir.file("healthy.avi"), sample = dir.file("sample.avi");
  std::vector<std::string> args = subject.healthyArgs;
  args.push_back(healthy);
  MakeMedia(args);
  args = subject.sampleArgs;
  args.push_back(sample);
  MakeMedia(args);
  for (const Damage& damage : aviDamages()) {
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
      container_tests::ExpectRepairRecovers(original, original, damage, aviExtent(original), work.path());
    }
  }
}

TEST(AviManagerRepairReal, NotifiesEveryStage) {
  TempDir dir;
  const std::string damaged = dir.file("clip.avi");
  CopyFile(CorpusFile("metadata-extractor-images_100_0306.AVI"), damaged);
  ZeroRange(damaged, 0, 65536);
  ManagerSession session(dir.path());
  ASSERT_EQ(session.AdvanceRepair(damaged, CorpusFile("metadata-extractor-images_100_0306.AVI")), 0);
  EXPECT_EQ(session.delegate().calls(), (std::vector<std::string>{"N0:1", "Start", "N0:5", "N0:10", "N0:20", "N0:60",
                                                                  "N0:80", "N0:99", "Finish", "N0:100"}));
  EXPECT_NE(session.LogText().find("No movie list found"), std::string::npos);
}

}  // namespace
