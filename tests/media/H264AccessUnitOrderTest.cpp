// The H.264 access-unit order rules (ITU-T H.264 §7.4.1.2.3) that both frame
// checks place their units with: a table of unit sequences and how many of
// their units belong to the first access unit.
#include <gtest/gtest.h>

#include <vector>

#include "H264AccessUnitOrder.h"

namespace media {
namespace {

// Places the units in order, moving to kSlices after an accepted slice as the
// callers do; the count of units placed before the first refusal.
size_t Placed(const std::vector<int>& types) {
  AccessUnitStage stage = AccessUnitStage::kStart;
  int previous = -1;
  size_t placed = 0;
  for (int type : types) {
    const H264UnitRole role = RoleOfH264Unit(type);
    if (!PlaceH264Unit(role, previous, &stage)) break;
    if (role == H264UnitRole::kSlice) stage = AccessUnitStage::kSlices;
    previous = type;
    ++placed;
  }
  return placed;
}

TEST(H264AccessUnitOrder, UnitSequences) {
  const struct {
    const char* name;
    std::vector<int> types;
    size_t placed;
  } cases[] = {
      {"delimiter, SPS, PPS, IDR slice", {9, 7, 8, 5}, 4},
      {"SEI before a slice, filler after", {6, 1, 1, 12}, 4},
      {"a delimiter only first", {7, 9}, 1},
      {"a delimiter after a slice starts the next unit", {5, 9}, 1},
      {"parameter sets after a slice start the next unit", {1, 7}, 1},
      {"SPS extension right behind an SPS", {7, 13, 8, 5}, 4},
      {"SPS extension anywhere else", {8, 13}, 1},
      {"end of sequence after the slices, then end of stream", {5, 10, 11}, 3},
      {"no slice after the end of a sequence", {5, 10, 5}, 2},
      {"end of sequence before any slice", {10}, 0},
      {"end of stream needs a slice", {7, 11}, 1},
      {"filler and auxiliary slices only after the primary picture", {12, 19}, 0},
      {"slice extension after the slices", {5, 20}, 2},
      {"unassigned types are never placed", {5, 21}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Placed(c.types), c.placed) << c.name;
}

TEST(H264AccessUnitOrder, RolesOfEveryType) {
  for (int type = 1; type <= 5; ++type) EXPECT_EQ(RoleOfH264Unit(type), H264UnitRole::kSlice) << type;
  for (int type : {6, 7, 8, 14, 15, 16, 17, 18}) EXPECT_EQ(RoleOfH264Unit(type), H264UnitRole::kLeading) << type;
  for (int type : {0, 12, 19, 20}) EXPECT_EQ(RoleOfH264Unit(type), H264UnitRole::kTrailing) << type;
  for (int type = 21; type <= 31; ++type) EXPECT_EQ(RoleOfH264Unit(type), H264UnitRole::kUnassigned) << type;
  EXPECT_EQ(RoleOfH264Unit(9), H264UnitRole::kAccessUnitDelimiter);
  EXPECT_EQ(RoleOfH264Unit(10), H264UnitRole::kEndOfSequence);
  EXPECT_EQ(RoleOfH264Unit(11), H264UnitRole::kEndOfStream);
  EXPECT_EQ(RoleOfH264Unit(13), H264UnitRole::kSpsExtension);
}

}  // namespace
}  // namespace media
