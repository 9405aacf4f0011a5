// Unused data is stepped over byte by byte, and a long stretch of it (a
// wrong sample, a zeroed or overwritten part of the card) is scanned to its
// end: most of its positions are passed over here at the cost of a few
// table lookups, each one where none of the scan's items can start.
#include <algorithm>
#include <array>

#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

// Bytes the scan reads at most to tell whether an item may start.
constexpr uint64_t kLookedAt = 16;
// Positions passed over at once: progress, pause and stop stay prompt.
constexpr uint64_t kMostPassedAtOnce = 1024 * 1024;

struct StartTables {
  std::array<bool, 256> first{};   // byte 0: a unit length's top byte, "P2", "GP...", "DEVC"
  std::array<bool, 256> fourth{};  // byte 4: the type of a box behind the media data
};

const StartTables& startTables() {
  static const StartTables tables = [] {
    StartTables t;
    // Every frame the scan takes is below 8 MiB, so its first unit's length is too.
    for (int b : {0x00, int{'P'}, int{'G'}, int{'D'}}) t.first[static_cast<size_t>(b)] = true;
    for (const char* type : {"moov", "free", "skip", "udta", "uuid", "meta", "wide", "mdat"})
      t.fourth[static_cast<uint8_t>(type[0])] = true;
    return t;
  }();
  return tables;
}

}  // namespace

// How many positions from the window's current one on cannot start a frame,
// a camera block or a box; 0 when sound may start anywhere (PCM has no
// header, and AAC is tried everywhere until its misses' bound).
uint64_t Mp4FrameSeparator::unusedRun(StreamBuffer& buffer) const {
  const Mp4RepairConfig& config = *config_;
  if (config.audioType == AudioCodec::kPcm) return 0;
  if (config.audioType == AudioCodec::kAac && aacMisses_ < kMaxAacMisses) return 0;
  // A length field of one or two bytes may start with any byte.
  if (hasVideo() && analyzer_.nalLengthSize() != 4) return 0;
  const uint64_t held = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  if (held <= kLookedAt) return 0;
  const uint64_t most = std::min(held - kLookedAt, kMostPassedAtOnce);
  const StartTables& tables = startTables();
  const uint8_t* p = buffer.get();
  // MP3, AC-3, E-AC-3, Opus and ALAC frames begin as the sample's do.
  uint8_t soundMask = 0;
  uint8_t soundBits = 0;
  if (config.codedSound && IsCodedSound(config.audioType)) {
    soundMask = config.codedSound->headerMask[0];
    soundBits = config.codedSound->headerBits[0];
    if (soundMask == 0) return 0;
  }
  for (uint64_t i = 0; i < most; ++i) {
    const uint8_t* q = p + i;
    if (tables.first[q[0]] || q[12] == 'k' || tables.fourth[q[4]] || (soundMask && (q[0] & soundMask) == soundBits))
      return i;
  }
  return most;
}

}  // namespace media::mp4
