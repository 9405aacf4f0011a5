// Blocks that cameras interleave with their media data and that are neither
// video nor audio: recognised by their leading bytes and skipped whole.
#include <cstring>

#include "BigEndian.h"
#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

uint32_t le32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// GPMF key-length-value header: key, type, struct size, repeat (big-endian).
struct GpmfEntry {
  uint8_t type;
  uint32_t structSize;
  uint32_t repeat;
  uint64_t payload() const { return uint64_t{structSize} * repeat; }
  uint64_t paddedLength() const { return 8 + ((payload() + 3) & ~uint64_t{3}); }
};

GpmfEntry gpmfEntry(const uint8_t* p) {
  return {p[4], p[5], (uint32_t{p[6]} << 8) | p[7]};
}

}  // namespace

uint64_t Mp4FrameSeparator::parseMett(const uint8_t* p, uint64_t available) {
  return available >= 2 && p[0] == 'P' && p[1] == '2' ? 96 : 0;
}

uint64_t Mp4FrameSeparator::parseKkad(const uint8_t* p, uint64_t available) {
  if (available < 16 || std::memcmp(p + 12, "kkad", 4) != 0 || std::memcmp(p + 4, p + 8, 4) != 0) return 0;
  const uint32_t length = util::ReadBe32(p + 8);
  return length >= 16 && length <= 256 ? uint64_t{length} + 8 : 0;
}

uint64_t Mp4FrameSeparator::ScanGPROBuffer(const uint8_t* p, uint64_t available) {
  if (available < 8 || std::memcmp(p, "GPRO", 4) != 0) return 0;
  return le32(p + 4);
}

uint64_t Mp4FrameSeparator::ScanGPBuffer(const uint8_t* p, uint64_t available) {
  if (available < 4 || p[0] != 'G' || p[1] != 'P') return 0;
  const uint8_t kind = p[2];
  const uint8_t sub = p[3];
  switch (kind) {
    case 0:
      return sub >= 1 && sub <= 3 ? 16 : 0;
    case 3:
      return sub == 1 ? 152 : 0;
    case 4:
    case 5:
    case 6:
      return sub == 0 ? 16 : 0;
    case 15:
      return sub == 1 ? 220 : 0;
    default:
      return 0;
  }
}

// A chain of DEVC device blocks (GPMF, the GoPro metadata format) that fits in
// the buffered bytes; the skip covers the first block without its padding.
uint64_t Mp4FrameSeparator::ScanGPMFStream(const uint8_t* p, uint32_t available, bool* truncated) {
  if (truncated) *truncated = false;
  if (available < 8 || std::memcmp(p, "DEVC", 4) != 0) return 0;
  uint64_t pos = 0;
  while (true) {
    if (available - pos < 8) {
      if (truncated) *truncated = true;
      return 0;
    }
    const uint64_t end = pos + gpmfEntry(p + pos).paddedLength();
    if (end > available) {
      if (truncated) *truncated = true;
      return 0;
    }
    pos = end;
    if (available - pos <= 4 || std::memcmp(p + pos, "DEVC", 4) != 0) break;
  }
  GpmfEntry first = gpmfEntry(p);
  // A compressed entry ('#') carries the uncompressed type, struct size and
  // repeat in the word after its header.
  if (first.type == '#' && available >= 12) first = {p[8], p[9], (uint32_t{p[10]} << 8) | p[11]};
  return 8 + first.payload();
}

uint64_t Mp4FrameSeparator::skipCameraBlock(StreamBuffer& buffer) {
  const uint8_t* p = buffer.get();
  const uint64_t available = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  // In rule order; the leading bytes decide cheaply which rules can match.
  if (p[0] == 'P') {
    if (uint64_t skip = parseMett(p, available)) return skip;
  }
  if (available >= 16 && p[12] == 'k') {
    if (uint64_t skip = parseKkad(p, available)) return skip;
  }
  if (p[0] == 'G') {
    if (uint64_t skip = ScanGPROBuffer(p, available)) return skip;
    return ScanGPBuffer(p, available);
  }
  if (p[0] == 'D') {
    bool truncated = false;
    uint64_t skip = ScanGPMFStream(p, static_cast<uint32_t>(available), &truncated);
    // A chain cut by the window's end is judged again on a refilled window.
    if (truncated && refillForLookahead(buffer)) {
      skip = ScanGPMFStream(buffer.get(), static_cast<uint32_t>(buffer.bytesIntoBuffer()));
    }
    if (skip && !config_->telemetryEntry.empty()) return keepTelemetrySample(buffer, skip);
    return skip;
  }
  return 0;
}

}  // namespace media::mp4
