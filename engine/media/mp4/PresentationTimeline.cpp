#include "mp4/PresentationTimeline.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_set>

namespace media::mp4 {

namespace {

// The most frames a decoder's picture buffer holds (H.264 and H.265).
constexpr int64_t kMostHeldFrames = 16;
// The first frames of a stretch behind a loss, in decode order, whose
// missing references were decoded before the stretch: B-frames open it.
constexpr size_t kLeadingLossWindow = 4;

struct Stretch {
  size_t begin = 0;
  size_t end = 0;
};

// A stretch starts at a count reset and, when asked, where a count comes
// back that the stretch already holds: in H.264 a count only comes back
// after a reset, so behind a loss that took the reset with it the frames
// count anew from a picture that is gone.
std::vector<Stretch> stretchesOf(const std::vector<PictureOrder>& pictures, bool repeatStartsStretch) {
  std::vector<Stretch> stretches;
  std::unordered_set<int64_t> counts;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::optional<int64_t>& count = pictures[i].count;
    const bool repeat = repeatStartsStretch && count && counts.count(*count) != 0;
    if (i == 0 || pictures[i].resets || repeat) {
      stretches.push_back({i, i});
      counts.clear();
    }
    if (count) counts.insert(*count);
    stretches.back().end = i + 1;
  }
  return stretches;
}

// True when every count of the stretch is known, distinct, and no frame
// would be shown further from where it is decoded than a decoder can hold.
bool orderable(const std::vector<PictureOrder>& pictures, const Stretch& s) {
  std::vector<size_t> byCount(s.end - s.begin);
  std::iota(byCount.begin(), byCount.end(), s.begin);
  for (size_t i = s.begin; i < s.end; ++i)
    if (!pictures[i].count) return false;
  std::sort(byCount.begin(), byCount.end(),
            [&](size_t a, size_t b) { return *pictures[a].count < *pictures[b].count; });
  for (size_t rank = 0; rank < byCount.size(); ++rank) {
    if (rank > 0 && *pictures[byCount[rank]].count == *pictures[byCount[rank - 1]].count) return false;
    const int64_t shift = static_cast<int64_t>(rank) - static_cast<int64_t>(byCount[rank] - s.begin);
    if (shift > kMostHeldFrames || shift < -kMostHeldFrames) return false;
  }
  return true;
}

// How far apart the counts of neighbouring frames are: the smallest gap
// between the counts of any orderable stretch (2 for most H.264 streams, 1
// for most H.265 ones); 0 when no stretch shows one.
int64_t countStep(const std::vector<PictureOrder>& pictures, const std::vector<Stretch>& stretches,
                  const std::vector<bool>& usable) {
  int64_t step = 0;
  for (size_t k = 0; k < stretches.size(); ++k) {
    if (!usable[k]) continue;
    std::vector<int64_t> counts;
    for (size_t i = stretches[k].begin; i < stretches[k].end; ++i) counts.push_back(*pictures[i].count);
    std::sort(counts.begin(), counts.end());
    for (size_t i = 1; i < counts.size(); ++i) {
      const int64_t gap = counts[i] - counts[i - 1];
      if (step == 0 || gap < step) step = gap;
    }
  }
  return step;
}

// How many frames were lost in front of each frame of a stretch, in decode
// order, by its display slots (decode order, lowest slot 0 or more). The
// frames decoded before a frame show every slot below the lowest one still
// to come, save the lost ones: a loss inside a stretch whose counts run on
// (H.265 across open picture groups) shows as slots nobody fills. Never
// falls: a frame is not decoded before one in front of it.
std::vector<int64_t> lostInFront(const std::vector<int64_t>& slots) {
  const size_t n = slots.size();
  std::vector<int64_t> lost(n, 0);
  if (n == 0) return lost;
  std::vector<int64_t> lowestToCome(n);
  int64_t lowest = INT64_MAX;
  for (size_t j = n; j-- > 0;) lowestToCome[j] = lowest = std::min(lowest, slots[j]);
  const int64_t first = lowestToCome[0];
  const int64_t largest = *std::max_element(slots.begin(), slots.end());
  std::vector<int64_t> waiting(static_cast<size_t>(largest - first) + 1, 0);  // decoded, shown at or above bar
  int64_t bar = first;
  int64_t below = 0;  // frames decoded so far that are shown below bar
  for (size_t j = 0; j < n; ++j) {
    for (; bar < lowestToCome[j]; ++bar) below += waiting[static_cast<size_t>(bar - first)];
    lost[j] = std::max<int64_t>(j > 0 ? lost[j - 1] : 0, bar - first - below);
    if (slots[j] < bar) {
      ++below;
    } else {
      ++waiting[static_cast<size_t>(slots[j] - first)];
    }
  }
  return lost;
}

}  // namespace

PresentationTimeline MakePresentationTimeline(const std::vector<PictureOrder>& pictures, bool repeatStartsStretch) {
  PresentationTimeline timeline;
  const std::vector<Stretch> stretches = stretchesOf(pictures, repeatStartsStretch);
  std::vector<bool> usable(stretches.size());
  for (size_t k = 0; k < stretches.size(); ++k) usable[k] = orderable(pictures, stretches[k]);
  const int64_t step = countStep(pictures, stretches, usable);

  std::vector<int64_t> shown(pictures.size());
  timeline.decodeSlots.resize(pictures.size());
  int64_t nextFree = 0;  // the first display slot after the stretches placed so far
  for (size_t k = 0; k < stretches.size(); ++k) {
    const Stretch& s = stretches[k];
    const int64_t frames = static_cast<int64_t>(s.end - s.begin);
    std::vector<int64_t> slots(s.end - s.begin);
    std::iota(slots.begin(), slots.end(), 0);  // decode order, unless the counts say better
    if (usable[k] && step > 0) {
      int64_t first = *pictures[s.begin].count;
      for (size_t i = s.begin; i < s.end; ++i) first = std::min(first, *pictures[i].count);
      // A count's distance from the stretch's first picture, in frames: a
      // frame lost to the damage leaves its slot empty, so the frames around
      // it keep their times (and their sound).
      bool even = true;
      int64_t last = 0;
      for (size_t i = s.begin; i < s.end; ++i) {
        const int64_t distance = *pictures[i].count - first;
        even = even && distance % step == 0;
        slots[i - s.begin] = distance / step;
        last = std::max(last, distance / step);
      }
      if (!even || last > 2 * frames + kMostHeldFrames) {
        // Counts that do not fall on a grid: display order alone.
        std::vector<size_t> byCount(s.end - s.begin);
        std::iota(byCount.begin(), byCount.end(), s.begin);
        std::sort(byCount.begin(), byCount.end(),
                  [&](size_t a, size_t b) { return *pictures[a].count < *pictures[b].count; });
        for (size_t rank = 0; rank < byCount.size(); ++rank)
          slots[byCount[rank] - s.begin] = static_cast<int64_t>(rank);
      }
    }
    const int64_t base = std::max(nextFree, static_cast<int64_t>(s.begin));
    // A stretch that opens behind a loss (no key frame) is decoded later
    // than its first slot by the lost frames decoded in front of it, the
    // references of its first frames: those its first few frames miss.
    // Frames lost further in count where they are missed.
    const std::vector<int64_t> lost = lostInFront(slots);
    const int64_t decodedLater =
        pictures[s.begin].key || lost.empty() ? 0 : lost[std::min(lost.size() - 1, kLeadingLossWindow)];
    int64_t lastSlot = 0;
    for (size_t i = s.begin; i < s.end; ++i) {
      shown[i] = base + slots[i - s.begin];
      timeline.decodeSlots[i] = base + std::max(decodedLater, lost[i - s.begin]) + static_cast<int64_t>(i - s.begin);
      lastSlot = std::max(lastSlot, slots[i - s.begin]);
    }
    nextFree = base + lastSlot + 1;
  }

  for (size_t i = 0; i < shown.size(); ++i)
    timeline.delay = std::max(timeline.delay, static_cast<int64_t>(i) - shown[i]);
  timeline.offsets.resize(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) timeline.offsets[i] = shown[i] - static_cast<int64_t>(i) + timeline.delay;
  return timeline;
}

}  // namespace media::mp4
