/*
 * Gives each H.264 NAL unit type a role and checks each unit against the stage that a walk through
 * one access unit has reached. The caller keeps one AccessUnitStage per access unit, gets each
 * unit's role from RoleOfH264Unit and passes it to PlaceH264Unit. The caller itself moves the
 * stage to kSlices when it accepts a slice.
 */
#include "H264AccessUnitOrder.h"

#include "H264Parser.h"

namespace media {

H264UnitRole RoleOfH264Unit(int nalUnitType) {
  switch (nalUnitType) {
    case H264NALU::kNonIDRSlice:
    case H264NALU::kSliceDataA:
    case H264NALU::kSliceDataB:
    case H264NALU::kSliceDataC:
    case H264NALU::kIDRSlice:
      return H264UnitRole::kSlice;
    case H264NALU::kSEIMessage:
    case H264NALU::kSPS:
    case H264NALU::kPPS:
    case H264NALU::kPrefix:
    case H264NALU::kSubsetSPS:
    case H264NALU::kDPS:
    case H264NALU::kReserved17:
    case H264NALU::kReserved18:
      return H264UnitRole::kLeading;
    case H264NALU::kAUD:
      return H264UnitRole::kAccessUnitDelimiter;
    case H264NALU::kEOSeq:
      return H264UnitRole::kEndOfSequence;
    case H264NALU::kEOStream:
      return H264UnitRole::kEndOfStream;
    case H264NALU::kUnspecified:
    case H264NALU::kFiller:
    case H264NALU::kCodedSliceAux:
    case H264NALU::kCodedSliceExtension:
      return H264UnitRole::kTrailing;
    case H264NALU::kSPSExt:
      return H264UnitRole::kSpsExtension;
    // Types 21 and above are not listed here, so they come back unassigned.
    default:
      return H264UnitRole::kUnassigned;
  }
}

bool PlaceH264Unit(H264UnitRole role, int previousType, AccessUnitStage* stage) {
  const AccessUnitStage now = *stage;
  switch (role) {
    case H264UnitRole::kSlice:
      // Nothing of the picture may follow the end of a sequence or stream.
      return now < AccessUnitStage::kAfterEndOfSequence;
    case H264UnitRole::kLeading:
      // They precede the first slice: after a slice they begin the next access unit.
      if (now >= AccessUnitStage::kSlices) return false;
      *stage = AccessUnitStage::kLeadingUnits;
      return true;
    case H264UnitRole::kAccessUnitDelimiter:
      // A delimiter may only be the first unit of an access unit.
      if (now != AccessUnitStage::kStart) return false;
      *stage = AccessUnitStage::kLeadingUnits;
      return true;
    case H264UnitRole::kEndOfSequence:
      // Needs a slice before it. Because the stage then leaves kSlices, a second end of sequence
      // is refused.
      if (now != AccessUnitStage::kSlices) return false;
      *stage = AccessUnitStage::kAfterEndOfSequence;
      return true;
    case H264UnitRole::kEndOfStream:
      // Accepted after slices, after an end of sequence or after another end of stream, but never
      // before the first slice.
      if (now < AccessUnitStage::kSlices) return false;
      *stage = AccessUnitStage::kAfterEndOfStream;
      return true;
    case H264UnitRole::kTrailing:
      // Trailing units fit only between or after slices. After an end of sequence or end of stream
      // they are refused.
      return now == AccessUnitStage::kSlices;
    case H264UnitRole::kSpsExtension:
      // Depends only on the unit just before it, which must be an SPS. The stage is neither
      // checked nor moved.
      return previousType == H264NALU::kSPS;
    case H264UnitRole::kUnassigned:
      break;
  }
  // kUnassigned reaches this point and is always refused.
  return false;
}

}  // namespace media
