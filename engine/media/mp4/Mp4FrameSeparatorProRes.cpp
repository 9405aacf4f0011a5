// ProRes frames (QuickTime apco, apcs, apcn, apch, ap4h, ap4x): each one
// opens with its own size and 'icpf', then a frame header that holds the
// picture's width and height. Every frame is a key frame, and its size
// field says exactly where it ends.
#include <cstring>

#include "BigEndian.h"
#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

// frame size (4), 'icpf' (4), header size (2), version (2), creator (4),
// width (2), height (2): the bytes the check reads.
constexpr uint64_t kHeadBytes = 20;
// The frame header's own size: its fields up to the flags (20 bytes at
// least), at most its fields with both quantisation matrices.
constexpr uint32_t kLeastHeader = 20;
constexpr uint32_t kMostHeader = 512;

}  // namespace

AnalysisResult Mp4FrameSeparator::proResFrameAt(const uint8_t* p, uint64_t available) const {
  AnalysisResult frame;
  if (available < kHeadBytes || std::memcmp(p + 4, "icpf", 4) != 0) return frame;
  const uint32_t size = util::ReadBe32(p);
  const uint32_t header = util::ReadBe16(p + 8);
  if (header < kLeastHeader || header > kMostHeader || size < 8u + header || size >= kMaxFrameBytes) return frame;
  const Mp4RepairConfig& config = *config_;
  const uint16_t width = util::ReadBe16(p + 16);
  const uint16_t height = util::ReadBe16(p + 18);
  if ((config.width != 0 && width != config.width) || (config.height != 0 && height != config.height)) return frame;
  frame.size = size;
  frame.isValid = frame.isComplete = frame.isKeyFrame = true;
  return frame;
}

bool Mp4FrameSeparator::parseProRes(StreamBuffer& buffer, AnalysisResult* result) {
  if (static_cast<uint64_t>(buffer.bytesIntoBuffer()) < kHeadBytes) buffer.fillBuffer();
  *result = proResFrameAt(buffer.get(), static_cast<uint64_t>(buffer.bytesIntoBuffer()));
  // Its size is its own: proven, whatever the sample's sizes.
  lastFrameProven_ = result->isValid;
  return result->isValid;
}

}  // namespace media::mp4
