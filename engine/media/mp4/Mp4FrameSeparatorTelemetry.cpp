// GoPro telemetry (GPMF) samples in the media data: kept as data frames
// beside the video and sound, so that the repaired file carries them too.
#include <cstring>
#include <set>

#include "BigEndian.h"
#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

constexpr int kMaxGpmfDepth = 8;

uint64_t paddedLength(const uint8_t* entry) {
  const uint64_t payload = uint64_t{entry[5]} * util::ReadBe16(entry + 6);
  return 8 + ((payload + 3) & ~uint64_t{3});
}

bool printableKey(const uint8_t* key) {
  for (int i = 0; i < 4; ++i)
    if (key[i] < 0x20 || key[i] > 0x7E) return false;
  return true;
}

// Key-length-value entries that tile [p, p + length) exactly, nested ones
// (type 0) tiling their own payload: bytes lost to damage inside a block
// break the tiling somewhere.
bool tilesExactly(const uint8_t* p, uint64_t length, int depth) {
  uint64_t at = 0;
  while (at < length) {
    if (length - at < 8 || !printableKey(p + at)) return false;
    const uint64_t entry = paddedLength(p + at);
    if (entry > length - at) return false;
    if (p[at + 4] == 0 && (depth >= kMaxGpmfDepth || !tilesExactly(p + at + 8, entry - 8, depth + 1))) return false;
    at += entry;
  }
  return true;
}

// The device a DEVC block describes: the value of its leading DVID entry.
uint32_t deviceOf(const uint8_t* devc, uint64_t length) {
  if (length < 20 || std::memcmp(devc + 8, "DVID", 4) != 0) return 0;
  return util::ReadBe32(devc + 16);
}

}  // namespace

// One telemetry sample holds one DEVC block per device: a block of a device
// already in the sample starts the next sample.
uint64_t Mp4FrameSeparator::GpmfSampleLength(const uint8_t* p, uint64_t available) {
  std::set<uint32_t> devices;
  uint64_t at = 0;
  while (available - at >= 8 && std::memcmp(p + at, "DEVC", 4) == 0 && p[at + 4] == 0) {
    const uint64_t block = paddedLength(p + at);
    if (block > available - at || !tilesExactly(p + at + 8, block - 8, 1)) break;
    if (!devices.insert(deviceOf(p + at, block)).second) break;
    at += block;
  }
  return at;
}

uint64_t Mp4FrameSeparator::keepTelemetrySample(StreamBuffer& buffer, uint64_t skip) {
  const uint64_t length = GpmfSampleLength(buffer.get(), static_cast<uint64_t>(buffer.bytesIntoBuffer()));
  if (length == 0 || length > UINT32_MAX) return skip;
  FrameInfo frame;
  frame.offset = buffer.offsetInStream();
  frame.size = static_cast<uint32_t>(length);
  std::memcpy(frame.head.data(), buffer.get(), 4);
  telemetryFrames_.push_back(frame);
  return length > skip ? length : skip;
}

}  // namespace media::mp4
