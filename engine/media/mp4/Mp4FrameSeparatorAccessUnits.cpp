// Walks one access unit of length-prefixed H.264 or H.265 units (ISO/IEC
// 14496-15, lengths of 1, 2 or 4 bytes as the sample's record says) and
// judges whether it is a plausible frame. The unit order follows ITU-T H.264
// §7.4.1.2.3 and H.265 §7.4.2.4.4; a picture ends where the next one's first
// slice begins (H.264 first_mb_in_slice 0, H.265
// first_slice_segment_in_pic_flag 1). Units the sample's frames carry behind
// their slices ride along whatever their type: phones put Dolby Vision
// metadata there (H.265 type 62, unspecified H.264 types).
#include <algorithm>

#include "H264AccessUnitOrder.h"
#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

// Where the H.265 walk stands within its access unit.
enum { kStart = 0, kPrefix = 1, kSlices = 2 };

// H.265 units that may follow a picture's slices: the standard's suffix
// kinds (end of sequence or bitstream, filler, suffix SEI, reserved suffix
// types) where the sample shows them or shows no unit types at all; an
// unspecified type (48 to 63) only where the sample's frames hold it.
bool hevcUnitRidesAlong(int type, uint64_t knownTypes) {
  const bool seen = (knownTypes >> type) & 1;
  const bool suffix = (type >= 36 && type <= 38) || type == 40 || (type >= 45 && type <= 47);
  if (suffix) return seen || knownTypes == 0;
  return type >= 48 && seen;
}

// Units whose body the standard fixes (H.264 §7.3.2.4 to §7.3.2.7): a
// delimiter is one byte, the ends of a sequence and of the stream are
// empty, filler is 0xFF bytes closed by the stop bit. Data that only
// happens to read as their header seldom has their body.
bool h264UnitBodyFits(int type, const uint8_t* unit, int64_t size, uint64_t held) {
  switch (type) {
    case 9:
      return size == 2;
    case 10:
    case 11:
      return size == 1;
    case 12: {
      const uint64_t body = std::min<uint64_t>(static_cast<uint64_t>(size), held);
      for (uint64_t i = 1; i + 1 < body; ++i)
        if (unit[i] != 0xFF) return false;
      return body < static_cast<uint64_t>(size) || unit[body - 1] == 0x80;
    }
    default:
      return true;
  }
}

}  // namespace

bool Mp4FrameSeparator::parseSliceHeader(const uint8_t* p, uint64_t length, const H264NALU& nalu,
                                         H264SliceHeader* header) {
  sliceParser_.SetStream(p, static_cast<int64_t>(length));
  return sliceParser_.ParseSliceHeaderSimple(nalu, header) == H264Parser::kOk;
}

AnalysisResult Mp4FrameSeparator::parseAvcStream(const uint8_t* p, uint64_t length, bool* ranOut) {
  AnalysisResult result;
  if (ranOut) *ranOut = false;
  AccessUnitStage stage = AccessUnitStage::kStart;
  int previousType = 0;
  int pictureUnitType = 0;
  bool pictureIsNonReference = false;
  int previousFirstMb = -1;
  const int prefix = analyzer_.nalLengthSize();
  uint64_t pos = 0;
  auto endWithData = [&] {
    if (stage >= AccessUnitStage::kSlices) result.isComplete = true;
    if (ranOut) *ranOut = true;
    return result;
  };
  while (true) {
    if (length - pos >= static_cast<uint64_t>(prefix) && MdatStreamAnalyzer::ReadNalLength(p + pos, prefix) == 0) {
      // Zero padding ends the unit run; what was walked stands.
      if (stage >= AccessUnitStage::kSlices) result.isComplete = true;
      return result;
    }
    H264NALU nalu;
    const int verdict = analyzer_.anlyzeAVCFrame(p + pos, static_cast<int64_t>(length - pos), &nalu);
    if (verdict == MdatStreamAnalyzer::kInvalid) return result;
    if (verdict == MdatStreamAnalyzer::kNeedMoreData) return endWithData();
    const int type = nalu.nal_unit_type;
    if (!h264UnitBodyFits(type, p + pos + prefix, nalu.size, length - pos - prefix)) return result;
    // Units that may trail a picture (ends of sequence and stream, filler,
    // auxiliary slices) only where the sample's frames hold them: the first
    // bytes of the sound behind a frame read as one of them easily.
    const uint32_t known = config_->avcUnitTypes;
    if (stage >= AccessUnitStage::kSlices && known != 0 && (known & (1u << type)) == 0 &&
        RoleOfH264Unit(type) != H264UnitRole::kSlice)
      return result;
    const H264UnitRole role = RoleOfH264Unit(type);
    if (role == H264UnitRole::kUnassigned) {
      // Reserved and unspecified types end the walk, as damaged data reads
      // as them easily, except an unspecified one the sample's frames carry
      // behind their slices.
      if (stage != AccessUnitStage::kSlices || type < 24 || (known & (1u << type)) == 0) return result;
    } else if (role == H264UnitRole::kSlice) {
      if (!PlaceH264Unit(role, previousType, &stage)) return result;
      H264SliceHeader header;
      const uint64_t headerBytes = std::min<uint64_t>(nalu.size - 1, length - pos - prefix - 1);
      if (!parseSliceHeader(p + pos + prefix + 1, headerBytes, nalu, &header)) {
        // Two ue(v) fields fit in 8 bytes: fewer buffered may just be the window's end.
        if (headerBytes < 8 && headerBytes < static_cast<uint64_t>(nalu.size - 1)) return endWithData();
        if (stage != AccessUnitStage::kSlices) result.isValid = false;
        return result;
      }
      // A slice starts inside the sample's picture, and an IDR picture is intra
      // coded (H.264 §7.4.3): other data that parses as a header rarely is both.
      if ((macroblocksPerPicture_ != 0 && static_cast<uint32_t>(header.first_mb_in_slice) >= macroblocksPerPicture_) ||
          (type == H264NALU::kIDRSlice && !header.IsISlice() && !header.IsSISlice())) {
        if (stage != AccessUnitStage::kSlices) result.isValid = false;
        return result;
      }
      // A picture's first slice starts at its first macroblock; junk read
      // through short length fields is held to that too.
      if (stage != AccessUnitStage::kSlices && !lengthFieldProves() && header.first_mb_in_slice != 0) {
        result.isValid = false;
        return result;
      }
      if (stage == AccessUnitStage::kSlices) {
        // The first slice of the next picture ends this one.
        if (header.first_mb_in_slice == 0) return result;
        // The slices of one picture share the unit type and whether it is a
        // reference (§7.4.1.2.4), name a known parameter set and, without
        // arbitrary slice order (not in the profiles cameras use), move
        // forward; sound or junk behind the frame rarely reads as all that.
        if (type != pictureUnitType || (nalu.nal_ref_idc == 0) != pictureIsNonReference ||
            header.first_mb_in_slice <= previousFirstMb ||
            !namesKnownPps(false, nalu.data, nalu.size, static_cast<int64_t>(length - pos) - prefix))
          return result;
      }
      pictureUnitType = type;
      pictureIsNonReference = nalu.nal_ref_idc == 0;
      previousFirstMb = header.first_mb_in_slice;
      result.isValid = true;
      result.isKeyFrame = header.IsISlice() || header.IsSISlice();
      stage = AccessUnitStage::kSlices;
    } else if (!PlaceH264Unit(role, previousType, &stage)) {
      return result;
    }
    result.size += uint64_t{static_cast<uint32_t>(nalu.size)} + prefix;
    pos += uint64_t{static_cast<uint32_t>(nalu.size)} + prefix;
    previousType = type;
    if (pos >= length) return endWithData();
  }
}

AnalysisResult Mp4FrameSeparator::parseHevcStream(const uint8_t* p, uint64_t length, bool* ranOut) {
  AnalysisResult result;
  if (ranOut) *ranOut = false;
  int state = kStart;
  int pictureUnitType = -1;
  int pictureTemporalId = -1;
  const int prefix = analyzer_.nalLengthSize();
  const uint64_t knownTypes = config_->hevcUnitTypes;
  uint64_t pos = 0;
  auto finish = [&](bool outOfData) {
    if (state == kSlices) result.isValid = result.isComplete = true;
    if (ranOut) *ranOut = outOfData;
    return result;
  };
  while (pos < length) {
    if (length - pos >= static_cast<uint64_t>(prefix) && MdatStreamAnalyzer::ReadNalLength(p + pos, prefix) == 0)
      return finish(false);
    H265NALU nalu;
    const int verdict = analyzer_.analyzeHEVCFrame(p + pos, static_cast<int64_t>(length - pos), &nalu);
    if (verdict == MdatStreamAnalyzer::kNeedMoreData) return finish(true);
    if (verdict != MdatStreamAnalyzer::kAccepted) return finish(length - pos < static_cast<uint64_t>(prefix) + 2);
    if (nalu.nuh_layer_id != 0) return finish(false);
    // nuh_temporal_id_plus1 of 0 is forbidden (ITU-T H.265 §7.4.2.2): no unit starts here.
    if (nalu.nuh_temporal_id_plus1 == 0) return state == kStart ? result : finish(false);
    const int type = nalu.nal_unit_type;
    const uint64_t unitLength = static_cast<uint32_t>(nalu.size);
    if (type <= 31) {
      if (state == kSlices) {
        if (length - pos < static_cast<uint64_t>(prefix) + 3) return finish(true);
        const bool firstSliceOfPicture = p[pos + prefix + 2] & 0x80;
        if (firstSliceOfPicture) return finish(false);
        // The slices of one picture share its unit type and temporal layer
        // (ITU-T H.265 §7.4.2.2) and name a known parameter set.
        if (type != pictureUnitType || nalu.nuh_temporal_id_plus1 != pictureTemporalId ||
            !namesKnownPps(true, nalu.data, nalu.size, static_cast<int64_t>(length - pos) - prefix))
          return finish(false);
      }
      pictureUnitType = type;
      pictureTemporalId = nalu.nuh_temporal_id_plus1;
      const bool irap = type >= 16 && type <= 23;
      // A continuation slice keeps the verdict of its picture's first slice.
      const bool key = state == kSlices ? result.isKeyFrame : irap;
      // How large a picture may be is judged on the whole frame, afterwards.
      if (result.size + unitLength + prefix >= kMaxFrameBytes) return finish(false);
      result.isKeyFrame = key;
      result.isValid = true;
      state = kSlices;
    } else if (state == kSlices && hevcUnitRidesAlong(type, knownTypes)) {
      // Stays with the picture; a later slice of it may still follow.
    } else if (type <= 34 || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55) ||
               (type >= 56 && ((knownTypes >> type) & 1))) {
      if (state > kPrefix) return finish(false);
      state = kPrefix;
    } else if (type == 35) {
      // A delimiter holds one byte after its header (ITU-T H.265 §7.3.2.5).
      if (state != kStart || unitLength != 3) return finish(false);
      state = kPrefix;
    } else {
      return finish(false);
    }
    result.size += unitLength + prefix;
    pos += unitLength + prefix;
  }
  return finish(true);
}

// The sizes a frame can have without further proof: up to three times the
// largest the sample or the damaged file itself has shown.
bool Mp4FrameSeparator::passesSizeGate(const AnalysisResult& result) const {
  return passesSizeGate(result.size, result.isKeyFrame, learnedIdrMax_, learnedNonIdrMax_);
}

bool Mp4FrameSeparator::passesSizeGate(uint64_t size, bool key, uint64_t learnedIdrMax,
                                       uint64_t learnedNonIdrMax) const {
  // Any two bytes read as a plausible short length field: junk passes for
  // frames far more often, so only the sample's own sizes count.
  if (!lengthFieldProves()) learnedIdrMax = learnedNonIdrMax = 0;
  if (key) return size < 8 * 1024 * 1024 && size <= 3 * std::max<uint64_t>(config_->idrMax, learnedIdrMax);
  return size < 2 * 1024 * 1024 && size <= 3 * std::max<uint64_t>(config_->nonIdrMax, learnedNonIdrMax);
}

bool Mp4FrameSeparator::gateHangsOnLearning(const AnalysisResult& result) const {
  return passesSizeGate(result.size, result.isKeyFrame, kMaxFrameBytes, kMaxFrameBytes) &&
         !passesSizeGate(result.size, result.isKeyFrame, 0, 0);
}

void Mp4FrameSeparator::noteLearningEvent(uint64_t size, bool key, bool verdict, bool admitted) {
  learningEvents_.push_back({window_ ? window_->offsetInStream() : 0, size, key, verdict, admitted});
}

// A walk cut by the window's end is judged again on a refilled window, at
// most once per half window, so a run of such positions cannot turn every
// step into a refill.
bool Mp4FrameSeparator::refillForLookahead(StreamBuffer& buffer) {
  if (buffer.atEof() || static_cast<uint64_t>(buffer.bytesIntoBuffer()) >= windowSize_ / 2) return false;
  buffer.fillBuffer();
  return true;
}

bool Mp4FrameSeparator::parseAvc(StreamBuffer& buffer, AnalysisResult* result) {
  H264NALU nalu;
  const int64_t held = buffer.bytesIntoBuffer();
  if (readsAsSound(buffer.get(), static_cast<uint64_t>(held)) ||
      analyzer_.anlyzeAVCFrame(buffer.get(), held, &nalu) != MdatStreamAnalyzer::kAccepted || nalu.size < 1 ||
      nalu.nal_unit_type > 20 || !firstUnitAsInSample(nalu.data) ||
      !namesKnownPps(false, nalu.data, nalu.size, held - analyzer_.nalLengthSize())) {
    return false;
  }
  bool ranOut = false;
  *result = parseAvcStream(buffer.get(), static_cast<uint64_t>(buffer.bytesIntoBuffer()), &ranOut);
  if (ranOut && refillForLookahead(buffer)) {
    *result = parseAvcStream(buffer.get(), static_cast<uint64_t>(buffer.bytesIntoBuffer()));
  }
  if (result->isValid) result->isValid = admitsFrame(buffer, *result);
  return result->isValid;
}

bool Mp4FrameSeparator::parseHevc(StreamBuffer& buffer, AnalysisResult* result) {
  H265NALU nalu;
  const int64_t held = buffer.bytesIntoBuffer();
  if (readsAsSound(buffer.get(), static_cast<uint64_t>(held)) ||
      analyzer_.analyzeHEVCFrame(buffer.get(), held, &nalu) != MdatStreamAnalyzer::kAccepted ||
      nalu.nal_unit_type > 63 || !firstUnitAsInSample(nalu.data) ||
      !namesKnownPps(true, nalu.data, nalu.size, held - analyzer_.nalLengthSize())) {
    return false;
  }
  bool ranOut = false;
  *result = parseHevcStream(buffer.get(), static_cast<uint64_t>(buffer.bytesIntoBuffer()), &ranOut);
  if (ranOut && refillForLookahead(buffer)) {
    *result = parseHevcStream(buffer.get(), static_cast<uint64_t>(buffer.bytesIntoBuffer()));
  }
  if (result->isValid) result->isValid = admitsFrame(buffer, *result);
  return result->isValid;
}

}  // namespace media::mp4
