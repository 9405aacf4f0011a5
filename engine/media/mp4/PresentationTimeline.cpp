#include "media/mp4/PresentationTimeline.h"

#include <algorithm>
#include <numeric>

namespace media::mp4 {

namespace {

// The most frames a decoder's picture buffer holds (H.264 and H.265).
constexpr int64_t kMostHeldFrames = 16;

// Display ranks of pictures[begin, end) in count order; empty when the
// stretch cannot be ordered.
std::vector<size_t> displayRanks(const std::vector<PictureOrder>& pictures, size_t begin, size_t end) {
  std::vector<size_t> byCount(end - begin);
  std::iota(byCount.begin(), byCount.end(), begin);
  for (size_t i = begin; i < end; ++i)
    if (!pictures[i].count) return {};
  std::stable_sort(byCount.begin(), byCount.end(),
                   [&](size_t a, size_t b) { return *pictures[a].count < *pictures[b].count; });
  std::vector<size_t> ranks(end - begin);
  for (size_t rank = 0; rank < byCount.size(); ++rank) {
    const size_t frame = byCount[rank];
    // A frame shown more than a buffer's worth away from where it is decoded
    // is a misread count, not reordering.
    const int64_t shift = static_cast<int64_t>(rank) - static_cast<int64_t>(frame - begin);
    if (shift > kMostHeldFrames || shift < -kMostHeldFrames) return {};
    ranks[frame - begin] = rank;
  }
  return ranks;
}

}  // namespace

PresentationTimeline MakePresentationTimeline(const std::vector<PictureOrder>& pictures) {
  PresentationTimeline timeline;
  std::vector<int64_t> shown(pictures.size());
  size_t begin = 0;
  while (begin < pictures.size()) {
    size_t end = begin + 1;
    while (end < pictures.size() && !pictures[end].resets) ++end;
    const std::vector<size_t> ranks = displayRanks(pictures, begin, end);
    for (size_t i = begin; i < end; ++i)
      shown[i] = static_cast<int64_t>(begin + (ranks.empty() ? i - begin : ranks[i - begin]));
    begin = end;
  }
  for (size_t i = 0; i < shown.size(); ++i) timeline.delay = std::max(timeline.delay, static_cast<int64_t>(i) - shown[i]);
  timeline.offsets.resize(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) timeline.offsets[i] = shown[i] - static_cast<int64_t>(i) + timeline.delay;
  return timeline;
}

}  // namespace media::mp4
