// Frames larger than the sample's. A sample rarely holds the largest frame a
// camera writes: a busy scene (foliage, water, a pan) makes key frames many
// times the size of a calm one's. So a candidate whose structure proves it a
// frame is taken whatever its size, up to what the scan can judge whole; the
// sample's sizes, and those the damaged file has shown, only decide about
// candidates without that proof.
#include <algorithm>

#include "mp4/Mp4FrameSeparator.h"
#include "mp4/ParameterSetIds.h"

namespace media::mp4 {

namespace {

bool isAvcPicture(int type) {
  return type >= 1 && type <= 5;
}

// VCL units (ITU-T H.265 Table 7-1), reserved ones included.
bool isHevcPicture(int type) {
  return type <= 31;
}

}  // namespace

// A candidate the size gate refuses is still a frame when its units, read to
// its last byte, are of the kinds the sample's frames hold (any picture type
// where the sample shows pictures: a short sample need not show each one),
// each slice names one of the sample's picture parameter sets, and a known
// item starts right behind it.
bool Mp4FrameSeparator::admitsFrame(StreamBuffer& buffer, const AnalysisResult& result) {
  const bool noted = keepLearningEvents_ && gateHangsOnLearning(result);
  if (passesSizeGate(result)) {
    // A piece of a parallel scan notes a verdict that only its learning
    // gave: without it, the proof alone would decide. The proof is only
    // tried on what the window holds, so the walk reads nothing more.
    if (noted && !(result.size < kMaxFrameBytes && result.size + 8 <= static_cast<uint64_t>(buffer.bytesIntoBuffer()) &&
                   unitsAsInSample(buffer.get(), result.size) && endsAtKnownItem(buffer, result.size)))
      noteLearningEvent(result.size, result.isKeyFrame, true, true);
    return true;
  }
  if (!lengthFieldProves() || result.size >= kMaxFrameBytes ||
      result.size > static_cast<uint64_t>(buffer.bytesIntoBuffer()) || !unitsAsInSample(buffer.get(), result.size) ||
      !endsAtKnownItem(buffer, result.size)) {
    if (noted) noteLearningEvent(result.size, result.isKeyFrame, true, false);
    return false;
  }
  lastFrameProven_ = true;
  return true;
}

bool Mp4FrameSeparator::unitsAsInSample(const uint8_t* p, uint64_t size) const {
  const Mp4RepairConfig& config = *config_;
  const bool hevc = config.videoType == VideoCodec::kHevc;
  const uint64_t known = hevc ? config.hevcUnitTypes : config.avcUnitTypes;
  uint64_t pictureTypes = 0;
  for (int type = 0; type < (hevc ? 64 : 32); ++type)
    if (hevc ? isHevcPicture(type) : isAvcPicture(type)) pictureTypes |= uint64_t{1} << type;
  const int prefix = analyzer_.nalLengthSize();
  bool picture = false;
  for (uint64_t pos = 0; pos < size;) {
    if (size - pos < static_cast<uint64_t>(prefix) + 2) return false;
    const uint64_t length = MdatStreamAnalyzer::ReadNalLength(p + pos, prefix);
    if (length < 2 || length > size - pos - prefix) return false;
    const uint8_t* unit = p + pos + prefix;
    const int type = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
    const bool isPicture = hevc ? isHevcPicture(type) : isAvcPicture(type);
    if (known != 0 && (known & (uint64_t{1} << type)) == 0 && !(isPicture && (known & pictureTypes) != 0)) return false;
    if (isPicture) {
      const std::optional<int> pps = SlicePpsId(hevc, unit, static_cast<int64_t>(length));
      if (!pps || (!ppsIds_.empty() && ppsIds_.count(*pps) == 0)) return false;
      picture = true;
    }
    pos += prefix + length;
  }
  return picture;
}

// The frame ends where the file does, or where something the scan knows
// begins: a frame, a sound frame or chunk, a camera block, the boxes behind
// the media data. Behind a frame cut short lies anything.
bool Mp4FrameSeparator::endsAtKnownItem(StreamBuffer& buffer, uint64_t size) {
  if (buffer.offsetInStream() + size == fileSize_) return true;
  // The window holds the frame; what follows it may not be read in yet.
  if (size + 8 > static_cast<uint64_t>(buffer.bytesIntoBuffer())) buffer.fillBuffer();
  const uint64_t held = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  if (size + 8 > held) return false;
  const uint8_t* after = buffer.get() + size;
  return startsBoxBehindMedia(after, held - size) || startsKnownItem(after, held - size);
}

void Mp4FrameSeparator::learnFrameSize(uint64_t size, bool key) {
  if (keepLearningEvents_) noteLearningEvent(size, key, false, false);
  uint32_t& largest = key ? learnedIdrMax_ : learnedNonIdrMax_;
  largest = static_cast<uint32_t>(std::max<uint64_t>(largest, std::min<uint64_t>(size, kMaxFrameBytes)));
}

}  // namespace media::mp4
