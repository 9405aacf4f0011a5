// Display order recovered from picture order counts must be the order the
// container's presentation times give, for B-frame streams made by the
// encoders and for real camera files; key frames must be the container's.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "mp4/AVCDecoderConfigurationRecord.h"
#include "mp4/HEVCDecoderConfigurationRecord.h"
#include "mp4/PictureOrderReader.h"
#include "mp4/PresentationTimeline.h"
#include "support/MediaTracks.h"
#include "support/TestSupport.h"

namespace media::mp4 {
namespace {

using namespace testing_support;

// Display position of each sample (decode order) among all samples.
std::vector<int64_t> RanksOf(const std::vector<int64_t>& times) {
  // Sorts sample indices by time and then writes each index's sorted position back into its own
  // slot, so the result keeps decode order but holds display positions.
  std::vector<size_t> order(times.size());
  std::iota(order.begin(), order.end(), 0);
  // stable_sort keeps equal times in decode order, so ties rank by index and the two rankings
  // compared below do not differ on order among equal values.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
  std::vector<int64_t> ranks(times.size());
  // Example: times {0, 3, 1, 2} sort to order {0, 2, 3, 1}, which gives ranks {0, 3, 1, 2}.
  for (size_t rank = 0; rank < order.size(); ++rank) ranks[order[rank]] = static_cast<int64_t>(rank);
  return ranks;
}

// Reads every sample's picture order and checks the display order and the
// key frames against the file's own index.
void CheckDisplayOrder(const std::string& path) {
  SCOPED_TRACE(path);
  const MediaTrack track = ReadVideoTrack(path);
  ASSERT_TRUE(track.found);
  const bool hevc = track.codec == "hevc";
  ASSERT_TRUE(hevc || track.codec == "h264") << track.codec;
  std::vector<std::vector<uint8_t>> parameterSets;
  int lengthSize = 0;
  if (hevc) {
    HEVCDecoderConfigurationRecord record;
    ASSERT_TRUE(record.Parse(track.extradata.data(), track.extradata.size()));
    // HEVC parameter sets come from every array of the record, in record order, with no filter on
    // unit type.
    for (const HVCCNALArray& array : record.arrays)
      parameterSets.insert(parameterSets.end(), array.nalUnits.begin(), array.nalUnits.end());
    lengthSize = record.lengthSizeMinusOne + 1;
  } else {
    AVCDecoderConfigurationRecord record;
    ASSERT_TRUE(record.Parse(track.extradata.data(), track.extradata.size()));
    // AVC sets go in as all SPS first, then all PPS.
    parameterSets = record.sequenceParameterSets;
    parameterSets.insert(parameterSets.end(), record.pictureParameterSets.begin(), record.pictureParameterSets.end());
    lengthSize = record.lengthSize;
  }

  const std::vector<uint8_t> file = ReadFile(path);
  // The reader is built once and fed every sample in decode order.
  PictureOrderReader reader(hevc, lengthSize, parameterSets);
  std::vector<PictureOrder> orders;
  std::vector<int64_t> pts;
  for (const TrackSample& sample : track.samples) {
    std::vector<uint8_t> bytes = SampleBytes(file, sample);
    // Only the head of a frame is needed; hand over no more than that.
    bytes.resize(std::min(bytes.size(), PictureOrderReader::kHeadBytes));
    orders.push_back(reader.read(bytes.data(), bytes.size()));
    // A sample whose count could not be read stops this file, because the rank check below needs
    // one value for every sample.
    ASSERT_TRUE(orders.back().count) << "sample " << orders.size() - 1;
    EXPECT_EQ(orders.back().key, sample.key) << "sample " << orders.size() - 1;
    pts.push_back(sample.pts);
  }
  const PresentationTimeline timeline = MakePresentationTimeline(orders);
  std::vector<int64_t> shown;
  // A display tick is the decode index plus the timeline's offset; only the order of these ticks
  // is compared, so the timeline's scale and delay do not have to match the container's time
  // units.
  for (size_t i = 0; i < orders.size(); ++i) shown.push_back(static_cast<int64_t>(i) + timeline.offsets[i]);
  EXPECT_EQ(RanksOf(shown), RanksOf(pts));
}

class PictureOrderCounts : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(PictureOrderCounts, EncoderStreamsWithBFrames) {
  struct Encoder {
    const char* name;
    std::vector<std::string> codec;
  };
  const std::vector<Encoder> encoders = {
      {"h264_bframes.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "30"}},
      {"h264_bpyramid.mp4",
       {"-c:v", "libx264", "-preset", "veryfast", "-bf", "4", "-x264-params", "b-pyramid=normal", "-g", "25"}},
      {"h265_bframes.mp4",
       {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:bframes=4", "-tag:v", "hvc1"}},
  };
  for (const Encoder& encoder : encoders) {
    const std::string path = dir.file(encoder.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i",       "testsrc2=size=320x240:rate=25",
                                     "-t", "3",     "-pix_fmt", "yuv420p"};
    args.insert(args.end(), encoder.codec.begin(), encoder.codec.end());
    args.push_back(path);
    // If making the file fails fatally, this test stops before it checks a missing file.
    ASSERT_NO_FATAL_FAILURE(MakeMedia(args));
    CheckDisplayOrder(path);
  }
}

TEST_F(PictureOrderCounts, RealCameraFiles) {
  for (const char* name : {"gpmf-parser_karma.mp4", "metadata-extractor-images_Issue_515_java.mp4",
                           "gpmf-parser_hero7.mp4", "immich-test-assets_samsung-one-ui-6.embedded.mp4"}) {
    CheckDisplayOrder(CorpusFile(name));
  }
}

}  // namespace
}  // namespace media::mp4
