#include "mp4/SurvivingStretches.h"

#include <cstdint>

namespace media::mp4 {

namespace {

uint64_t endOf(const FrameInfo& f) {
  return f.offset + f.size;
}

// Cameras leave a few bytes between their items (padding, small metadata
// blocks the scan steps over); a loss that matters is larger.
constexpr uint64_t kLargestHarmlessGap = 4096;

bool lostBetween(uint64_t lastEnd, uint64_t offset) {
  return lastEnd != UINT64_MAX && (offset < lastEnd || offset - lastEnd > kLargestHarmlessGap);
}

}  // namespace

std::vector<Stretch> SurvivingStretches(const std::vector<FrameInfo>& video, const std::vector<FrameInfo>& audio) {
  std::vector<Stretch> stretches;
  size_t v = 0;
  uint64_t lastEnd = UINT64_MAX;
  for (size_t a = 0; a < audio.size(); ++a) {
    bool broken = stretches.empty();
    // The frames between the previous sound item and this one.
    for (; v < video.size() && video[v].offset < audio[a].offset; ++v) {
      if (lostBetween(lastEnd, video[v].offset)) broken = true;
      lastEnd = endOf(video[v]);
    }
    if (lostBetween(lastEnd, audio[a].offset)) broken = true;
    lastEnd = endOf(audio[a]);
    if (broken) stretches.push_back({a, a});
    stretches.back().endChunk = a + 1;
  }
  return stretches;
}

int64_t DecodeSlotOf(const std::vector<int64_t>& decodeSlots, size_t i) {
  return i < decodeSlots.size() ? decodeSlots[i] : static_cast<int64_t>(i);
}

}  // namespace media::mp4
