// Truncated copies of real camera files, separated with the untouched
// original as the sample: the share of surviving frames that come back.
#include <gtest/gtest.h>

#include <ostream>

#include "mp4/Mp4FrameSeparator.h"
#include "support/PacketProbe.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

using namespace testing_support;
using media::mp4::Mp4FrameSeparator;

namespace {

// minVideoShare is the least share of surviving video frames that must come back. Every file here
// uses 0.9.
struct RealFile {
  const char* name;
  double minVideoShare;
};

// How the case reads in test names and failure messages.
void PrintTo(const RealFile& value, std::ostream* os) {
  *os << value.name;
}

class SeparatorRealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(SeparatorRealFiles, TruncatedCopyGivesBackItsFrames) {
  const std::string original = CorpusFile(GetParam().name);
  // A corpus file of size zero or less is treated as absent, and the case is skipped rather than
  // failed.
  if (FileSize(original) <= 0) GTEST_SKIP() << "corpus file missing: " << original;
  TempDir dir;
  // The untouched original serves as the sample. Its config must name a video codec, or there is
  // nothing to separate.
  const auto config = ConfigFromSample(original);
  ASSERT_NE(config, nullptr);
  ASSERT_NE(config->videoType, media::mp4::VideoCodec::kNone);
  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);

  // Cut the copy 70 % into its media data: with the index at the end the
  // moov goes; with it in front the tail of the media goes.
  const std::string damaged = dir.file("damaged.mp4");
  CopyFile(original, damaged);
  // For example, mdat at 48..1048 gives cut = 48 + 1000 * 7 / 10 = 748, and the intact range is
  // 56..748.
  const uint64_t cut = mdat.begin + (mdat.end - mdat.begin) * 7 / 10;
  TruncateTo(damaged, int64_t(cut));
  const std::vector<ByteRange> intact = {{mdat.begin + 8, cut}};

  const int videoStream = ProbeStreamIndex(original, "video");
  const int audioStream = ProbeStreamIndex(original, "audio");
  // Only the stream ffprobe calls audio becomes audio truth. Packets of other streams, such as
  // telemetry, are left out.
  std::vector<ByteRange> videoTruth, audioTruth;
  for (const ProbedPacket& p : ProbePackets(original)) {
    if (p.stream == videoStream) videoTruth.push_back({p.pos, p.pos + p.size});
    if (p.stream == audioStream) audioTruth.push_back({p.pos, p.pos + p.size});
  }

  Mp4FrameSeparator separator(config);
  // The return of setFile is not checked here; a failure would show in scan's result.
  separator.setFile(damaged);
  ASSERT_EQ(separator.scan(), 0);
  // The copy was truncated to cut, so cut is its size.
  const StreamMatch video = CompareFrames(separator.getVideoFrames(), videoTruth, intact, cut);
  const StreamMatch audio = CompareFrames(separator.getAudioFrames(), audioTruth, intact, cut);
  // Audio is printed with the config's audio type for inspection, but only the video share is
  // asserted.
  std::printf(
      "[ real file  ] %-50s video %zu/%zu (%.1f%%) invented %zu | audio(type %d) %zu/%zu (%.1f%%) invented %zu\n",
      GetParam().name, video.matched, video.surviving, 100 * video.share(), video.invented,
      static_cast<int>(config->audioType), audio.matched, audio.surviving, 100 * audio.share(), audio.invented);
  EXPECT_GE(video.share(), GetParam().minVideoShare);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SeparatorRealFiles,
                         ::testing::Values(RealFile{"gpmf-parser_hero7.mp4", 0.9},
                                           RealFile{"gpmf-parser_karma.mp4", 0.9},
                                           RealFile{"gpmf-parser_max-heromode.mp4", 0.9},
                                           RealFile{"immich-test-assets_samsung-one-ui-6.embedded.mp4", 0.9},
                                           RealFile{"metadata-extractor-images_Issue_515_java.mp4", 0.9},
                                           RealFile{"metadata-extractor-images_ftyp3gp5.mp4", 0.9},
                                           RealFile{"metadata-extractor-images_with-gps.mp4", 0.9},
                                           RealFile{"lychee_train.mov", 0.9},
                                           RealFile{"metadata-extractor-images_with-gps.mov", 0.9},
                                           RealFile{"metadata-extractor-images_sample_iPod.m4v", 0.9}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           // gtest names allow only letters, digits and underscores, so every
                           // other character becomes an underscore: "lychee_train.mov" becomes
                           // "lychee_train_mov".
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
