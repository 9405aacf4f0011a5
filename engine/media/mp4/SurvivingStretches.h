// Stretches of a damaged file that came through whole: where consecutive
// items of either stream lie more than a few bytes apart, something was
// lost between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4/FrameInfo.h"

namespace media::mp4 {

// Sound items [firstChunk, endChunk) belong to one surviving stretch.
struct Stretch {
  size_t firstChunk = 0;
  size_t endChunk = 0;
};

// video and audio in file order.
std::vector<Stretch> SurvivingStretches(const std::vector<FrameInfo>& video, const std::vector<FrameInfo>& audio);

// Where video frame i is decoded, in frame periods: decodeSlots[i], or i
// when the slots are not known.
int64_t DecodeSlotOf(const std::vector<int64_t>& decodeSlots, size_t i);

}  // namespace media::mp4
