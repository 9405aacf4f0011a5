// The order of NAL units within one H.264 access unit (ITU-T H.264
// §7.4.1.2.3), for the checks that walk a frame unit by unit: the Annex B
// check of a converted frame and the separator's walk over length-prefixed
// units. Both place every unit with these rules; only slices get more
// scrutiny from the callers.
#pragma once

namespace media {

// How far a walk through one access unit has come.
enum class AccessUnitStage {
  kStart,
  kLeadingUnits,  // delimiter, parameter sets or SEI, no slice yet
  kSlices,        // the primary coded picture's slices
  kAfterEndOfSequence,
  kAfterEndOfStream,
};

// What the order rules make of a unit type.
enum class H264UnitRole {
  kSlice,                // 1 to 5: slices and slice data partitions
  kLeading,              // 6 SEI, 7 SPS, 8 PPS, 14 prefix, 15 subset SPS, 16 DPS, 17 and 18 reserved
  kAccessUnitDelimiter,  // 9
  kEndOfSequence,        // 10
  kEndOfStream,          // 11
  kTrailing,             // 0 unspecified, 12 filler, 19 auxiliary slice, 20 slice extension
  kSpsExtension,         // 13
  kUnassigned,           // 21 to 31: reserved or unspecified; each caller says where they may go
};

H264UnitRole RoleOfH264Unit(int nalUnitType);

// Whether a unit of `role` may come next in the access unit at `*stage`;
// when it may, *stage moves on. A slice is judged by its position only and
// leaves the stage alone: the caller moves to kSlices once it accepts the
// slice. kUnassigned is never placed here.
bool PlaceH264Unit(H264UnitRole role, int previousType, AccessUnitStage* stage);

}  // namespace media
