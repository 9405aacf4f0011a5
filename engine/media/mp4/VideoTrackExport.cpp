/*
 * Rebuilds a playable video-only file from the damaged file's frames. Each frame's first bytes are
 * read with the stored parameter sets to get its picture order count. The counts are turned into a
 * presentation timeline, and the extractor then streams the frames to a VideoTrackWriter with
 * decode and display times in frame periods.
 */
#include "mp4/VideoTrackExport.h"

#include <algorithm>

#include "InputFile.h"
#include "mp4/PictureOrderReader.h"
#include "mp4/PresentationTimeline.h"
#include "mp4/VideoTrackWriter.h"

namespace media::mp4 {

namespace {

// For HEVC, every NAL unit of every hvcC array is taken. Otherwise the avcC sequence sets are
// taken, followed by its picture sets. The list is empty when no record is stored.
std::vector<std::vector<uint8_t>> parameterSetsOf(const Mp4RepairConfig& config) {
  std::vector<std::vector<uint8_t>> units;
  if (config.videoType == VideoCodec::kHevc && config.hevcConfig) {
    for (const HVCCNALArray& array : config.hevcConfig->arrays)
      units.insert(units.end(), array.nalUnits.begin(), array.nalUnits.end());
  } else if (config.avcConfig) {
    units = config.avcConfig->sequenceParameterSets;
    units.insert(units.end(), config.avcConfig->pictureParameterSets.begin(),
                 config.avcConfig->pictureParameterSets.end());
  }
  return units;
}

// Picture order counts of the first count frames, from their first bytes.
std::vector<PictureOrder> readPictureOrders(const std::string& damagedPath, const std::vector<FrameInfo>& frames,
                                            size_t count, const Mp4RepairConfig& config,
                                            const std::atomic<bool>& stop) {
  std::vector<PictureOrder> orders;
  util::InputFile file;
  if (!file.open(damagedPath)) return orders;
  PictureOrderReader reader(config.videoType == VideoCodec::kHevc, VideoLengthSize(config), parameterSetsOf(config));
  std::vector<uint8_t> head(PictureOrderReader::kHeadBytes);
  orders.reserve(count);
  for (size_t i = 0; i < count && !stop; ++i) {
    // Frames shorter than kHeadBytes are read whole. A failed or empty read still adds a default
    // entry, so orders only comes up short when stop ends the loop.
    const size_t wanted = std::min<size_t>(frames[i].size, head.size());
    const int64_t got = file.readAt(static_cast<int64_t>(frames[i].offset), head.data(), wanted);
    orders.push_back(got > 0 ? reader.read(head.data(), static_cast<size_t>(got)) : PictureOrder{});
  }
  return orders;
}

}  // namespace

int VideoLengthSize(const Mp4RepairConfig& config) {
  int size = 0;
  if (config.videoType == VideoCodec::kAvc && config.avcConfig) size = config.avcConfig->lengthSize;
  if (config.videoType == VideoCodec::kHevc && config.hevcConfig) size = config.hevcConfig->lengthSizeMinusOne + 1;
  // Any other stored value, such as 3, counts as unusable and gives 0.
  return size == 1 || size == 2 || size == 4 ? size : 0;
}

bool CanExportVideoTrack(const Mp4RepairConfig& config) {
  return !config.videoConfigRecord.empty() && VideoLengthSize(config) != 0 && config.frameRate > 0;
}

int ExportVideoTrack(Mp4FrameExtractor& extractor, const std::string& damagedPath, const std::vector<FrameInfo>& frames,
                     uint32_t limit, const Mp4RepairConfig& config, const std::string& outputPath,
                     const std::atomic<bool>& stop) {
  if (frames.empty()) return Mp4FrameExtractor::kEmptyList;
  const size_t count = limit == 0 || limit > frames.size() ? frames.size() : limit;
  const std::vector<PictureOrder> orders = readPictureOrders(damagedPath, frames, count, config, stop);
  // Stop is checked first, so a stopped read reports kDone rather than a read failure.
  if (stop) return Mp4FrameExtractor::kDone;
  if (orders.size() != count) return Mp4FrameExtractor::kSourceNotOpened;
  const PresentationTimeline timeline = MakePresentationTimeline(orders);

  VideoTrackWriter writer;
  VideoTrackWriter::Setup setup;
  setup.hevc = config.videoType == VideoCodec::kHevc;
  setup.configRecord = config.videoConfigRecord;
  setup.width = config.width;
  setup.height = config.height;
  setup.timeScale = config.videoTimeScale;
  setup.frameDuration = config.videoFrameDuration;
  setup.frameRate = config.frameRate;
  if (!writer.open(outputPath, setup)) return Mp4FrameExtractor::kOutputNotCreated;
  extractor.setFrameConverter(nullptr);
  const auto sink = [&](size_t i, const std::vector<uint8_t>& bytes) {
    // Frames are decoded one per period, shifted back by the timeline's delay. With delay 2, frame
    // 0 decodes at -2 and shows at -2 plus offsets[0].
    const int64_t decodeTick = static_cast<int64_t>(i) - timeline.delay;
    return writer.write(bytes.data(), bytes.size(), decodeTick, decodeTick + timeline.offsets[i], orders[i].key);
  };
  const int result = extractor.extract(frames, sink, static_cast<uint32_t>(count));
  // finish() always runs so the file gets closed, but its failure only replaces the result when
  // extraction itself succeeded.
  if (!writer.finish() && result == Mp4FrameExtractor::kDone) return Mp4FrameExtractor::kWriteFailed;
  return result;
}

}  // namespace media::mp4
