#include "mp4/PcmLikeness.h"

#include <cstdlib>

namespace media::mp4 {

namespace {

// Sample frames compared; 32 of 16-bit stereo are 128 bytes.
constexpr uint64_t kFramesCompared = 32;
// Mean step between neighbours, in 16-bit units: coded data averages about
// 21,800 (random values); speech and music mostly stay well under this.
constexpr int64_t kMostMeanStep = 1500;

// The top 16 bits of one sample, as a signed value.
int32_t top16(const uint8_t* sample, int width, bool bigEndian) {
  const uint8_t high = bigEndian ? sample[0] : sample[width - 1];
  const uint8_t next = bigEndian ? sample[1] : sample[width - 2];
  return static_cast<int16_t>(static_cast<uint16_t>(high << 8 | next));
}

}  // namespace

bool LooksLikePcm(const uint8_t* p, uint64_t available, const WavConfig& wav) {
  const int width = wav.bitsPerSample / 8;
  if (width < 2 || width > 4 || wav.channels == 0 || !p) return false;
  const uint64_t stride = uint64_t{wav.channels} * static_cast<uint64_t>(width);
  if (available < stride * (kFramesCompared + 1)) return false;
  int64_t steps = 0;
  for (uint64_t i = 0; i < kFramesCompared; ++i) {
    const int32_t now = top16(p + i * stride, width, wav.bigEndian);
    const int32_t next = top16(p + (i + 1) * stride, width, wav.bigEndian);
    steps += std::abs(next - now);
  }
  return steps < kMostMeanStep * static_cast<int64_t>(kFramesCompared);
}

}  // namespace media::mp4
