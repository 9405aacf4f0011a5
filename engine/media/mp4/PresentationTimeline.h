// Presentation times for frames listed in decode order, from their picture
// order counts: within each stretch that starts at a count reset, a frame is
// shown as many frame periods after the stretch's first picture as its count
// is count steps after that picture's.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/PictureOrderReader.h"

namespace media::mp4 {

struct PresentationTimeline {
  // Frame i is decoded at tick i and shown at tick i + offsets[i] - delay;
  // every offset is >= 0, the smallest shown tick is 0 when frame 0 starts
  // a stretch.
  std::vector<int64_t> offsets;
  int64_t delay = 0;
  // Where frame i would be decoded on the shown timeline: its stretch's first
  // display slot plus its place in the stretch's decode order, plus, for a
  // stretch that opens behind a loss, the slots of the lost frames decoded
  // in front of it (a B-frame's reference), and of frames lost inside the
  // stretch in front of it (its counts jump). Equal to i in an undamaged file;
  // behind a loss it counts the slots the loss left empty, so sound placed
  // by it plays with the picture it belongs to.
  std::vector<int64_t> decodeSlots;
};

// A stretch whose counts are missing or repeated, or that would need frames
// held back longer than any decoder holds them, keeps decode order.
// repeatStartsStretch: a count the stretch already holds starts a new one
// (H.264, where counts come back only after a reset; not H.265, whose
// counts run on across open picture groups).
PresentationTimeline MakePresentationTimeline(const std::vector<PictureOrder>& pictures,
                                              bool repeatStartsStretch = false);

}  // namespace media::mp4
