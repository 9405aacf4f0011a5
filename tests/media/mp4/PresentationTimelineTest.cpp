// Presentation times from picture order counts: the order of display within
// each stretch between count resets, and offsets that never go negative.
#include <gtest/gtest.h>

#include "mp4/PresentationTimeline.h"

namespace media::mp4 {
namespace {

struct TimelineCase {
  const char* name;
  std::vector<PictureOrder> pictures;
  std::vector<int64_t> shown;  // expected display tick of each frame
};

PictureOrder Idr(int64_t count) {
  return {true, true, count};
}
PictureOrder Pic(int64_t count) {
  return {false, false, count};
}
PictureOrder Unknown() {
  return {false, false, std::nullopt};
}

TEST(PresentationTimeline, DisplayOrderOfEachStretch) {
  const std::vector<TimelineCase> cases = {
      {"no reordering", {Idr(0), Pic(2), Pic(4), Pic(6)}, {0, 1, 2, 3}},
      {"I P B B", {Idr(0), Pic(6), Pic(2), Pic(4)}, {0, 3, 1, 2}},
      {"B pyramid", {Idr(0), Pic(8), Pic(4), Pic(2), Pic(6)}, {0, 4, 2, 1, 3}},
      {"counts restart at each IDR", {Idr(0), Pic(4), Pic(2), Idr(0), Pic(4), Pic(2)}, {0, 2, 1, 3, 5, 4}},
      {"open GOP: leading pictures before their I",
       {Idr(0), Pic(6), Pic(2), Pic(4), Pic(12), Pic(8), Pic(10)},
       {0, 3, 1, 2, 6, 4, 5}},
      {"the list starts mid-stretch", {Pic(10), Pic(14), Pic(12), Idr(0)}, {0, 2, 1, 3}},
      {"a stretch with an unread count keeps decode order",
       {Idr(0), Pic(4), Unknown(), Idr(0), Pic(4), Pic(2)},
       {0, 1, 2, 3, 5, 4}},
      {"a count that would move a frame further than a decoder holds is not trusted",
       {Idr(0), Pic(100), Pic(2), Pic(4), Pic(6), Pic(8), Pic(10), Pic(12), Pic(14), Pic(16), Pic(18), Pic(20), Pic(22),
        Pic(24), Pic(26), Pic(28), Pic(30), Pic(32), Pic(34)},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"equal counts keep decode order", {Idr(0), Pic(2), Pic(2), Pic(4)}, {0, 1, 2, 3}},
      {"a lost B-frame leaves its slot empty", {Idr(0), Pic(6), Pic(2), Pic(12), Pic(8), Pic(10)}, {0, 3, 1, 6, 4, 5}},
      {"a cut after a P-frame keeps its time", {Idr(0), Pic(6), Pic(2), Pic(4), Pic(12)}, {0, 3, 1, 2, 6}},
      {"the next stretch starts after the last slot", {Idr(0), Pic(4), Idr(0), Pic(2)}, {0, 2, 3, 4}},
      {"a step of one (H.265)", {Idr(0), Pic(3), Pic(1), Pic(2)}, {0, 3, 1, 2}},
      {"counts off the grid keep count order", {Idr(0), Pic(4), Pic(2), Idr(0), Pic(3)}, {0, 2, 1, 3, 4}},
  };
  for (const TimelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PresentationTimeline timeline = MakePresentationTimeline(c.pictures);
    ASSERT_EQ(timeline.offsets.size(), c.pictures.size());
    std::vector<int64_t> shown;
    for (size_t i = 0; i < timeline.offsets.size(); ++i) {
      EXPECT_GE(timeline.offsets[i], 0);
      shown.push_back(static_cast<int64_t>(i) + timeline.offsets[i] - timeline.delay);
    }
    EXPECT_EQ(shown, c.shown);
    // The delay is the least that keeps every frame decoded before it is shown.
    int64_t needed = 0;
    for (size_t i = 0; i < shown.size(); ++i) needed = std::max(needed, static_cast<int64_t>(i) - shown[i]);
    EXPECT_EQ(timeline.delay, needed);
  }
}

// Sound is placed by where the frame behind it is decoded: a stretch that
// opens behind a loss must keep the decode places of the original.
TEST(PresentationTimeline, DecodeSlotsBehindALoss) {
  struct SlotCase {
    const char* name;
    std::vector<PictureOrder> pictures;
    bool repeatStartsStretch;
    std::vector<int64_t> decodeSlots;
  };
  const std::vector<SlotCase> cases = {
      {"a healthy stream is decoded frame by frame", {Idr(0), Pic(8), Pic(4), Pic(2), Pic(6), Idr(0)}, true,
       {0, 1, 2, 3, 4, 5}},
      // H.264 behind a loss that took the key frame, the list opening on a
      // P-frame whose B-frames follow: nothing lost is shown among them.
      {"opens on a P-frame",
       {Pic(8), Pic(4), Pic(2), Pic(6), Pic(16), Pic(12), Pic(10), Pic(14), Idr(0)},
       true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      // H.265 (counts run on) opening on a B-frame whose reference, shown
      // right after it and decoded before it, was lost.
      {"opens on a B-frame whose reference is gone",
       {Pic(49), Pic(55), Pic(53), Pic(51), Pic(52), Pic(54), Pic(60), Pic(58), Pic(56), Pic(57), Pic(59)},
       false,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      // H.264 behind a loss inside the file that took a key frame and the
      // P- and B-frame after it: the counts come back, and the first frames
      // behind the loss are B-frames whose P-frame, shown among them, is gone.
      {"behind a loss inside the file",
       {Idr(0), Pic(8), Pic(4), Pic(2), Pic(6), Pic(2), Pic(6), Pic(16), Pic(12), Pic(10), Pic(14), Pic(24), Pic(20),
        Pic(18), Pic(22)},
       true,
       {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      // H.265 whose counts run on across open picture groups: a loss inside
      // the stretch took six frames (P6 B4 B5 P9 B7 B8) with no count reset.
      {"a loss inside a stretch whose counts run on",
       {Idr(0), Pic(3), Pic(1), Pic(2), Pic(12), Pic(10), Pic(11), Pic(15), Pic(13), Pic(14)},
       false,
       {0, 1, 2, 3, 10, 11, 12, 13, 14, 15}},
      {"no reordering, two losses inside", {Idr(0), Pic(1), Pic(5), Pic(6), Pic(9)}, false, {0, 1, 5, 6, 9}},
      // Both: the lost reference of the first frame, then a loss inside.
      {"opens on a B-frame, then loses frames inside",
       {Pic(49), Pic(55), Pic(53), Pic(51), Pic(52), Pic(54), Pic(64), Pic(62), Pic(60), Pic(61), Pic(63)},
       false,
       {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakePresentationTimeline(c.pictures, c.repeatStartsStretch).decodeSlots, c.decodeSlots);
  }
}

TEST(PresentationTimeline, EmptyListGivesEmptyTimeline) {
  const PresentationTimeline timeline = MakePresentationTimeline({});
  EXPECT_TRUE(timeline.offsets.empty());
  EXPECT_EQ(timeline.delay, 0);
}

}  // namespace
}  // namespace media::mp4
