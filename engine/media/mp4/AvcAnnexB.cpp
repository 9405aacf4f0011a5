/*
 * Turns length-prefixed H.264 frames into Annex B and checks a converted frame as one access unit.
 * ConvertFrameToAnnexB rewrites 4-byte prefixes in place, because a start code has the same
 * length, and rebuilds frames with 1- or 2-byte prefixes by copying. The config functions emit the
 * record's SPS then PPS units behind start codes. AnalyzeAnnexB walks a buffer unit by unit with
 * H264Parser, and PlaceH264Unit judges where each unit may stand.
 */
#include "mp4/AvcAnnexB.h"

#include <algorithm>

#include "H264AccessUnitOrder.h"
#include "H264Parser.h"

namespace media::mp4::AVC {

namespace {

void AppendAnnexB(const std::vector<uint8_t>& unit, std::vector<uint8_t>* out) {
  out->insert(out->end(), kAnnexBStartCode, kAnnexBStartCode + kAnnexBStartCodeSize);
  out->insert(out->end(), unit.begin(), unit.end());
}

// The prefix is as long as the start code: overwrite it where it stands.
bool ConvertInPlace(std::vector<uint8_t>* buffer) {
  const size_t size = buffer->size();
  size_t offset = 0;
  // At least five bytes must remain for another prefix and unit. An empty buffer passes untouched,
  // but four trailing bytes leave offset short of size and fail.
  while (size > 4 && offset < size - 4) {
    uint8_t* prefix = buffer->data() + offset;
    const uint32_t length =
        (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) | (uint32_t{prefix[2]} << 8) | prefix[3];
    if (length == 0) return false;
    std::copy(kAnnexBStartCode, kAnnexBStartCode + kAnnexBStartCodeSize, prefix);
    // A length past the end makes offset overshoot size, which ends the loop and fails the check
    // below. For example, 00 00 00 05 plus five bytes in a 9-byte buffer ends at offset 9 and
    // succeeds.
    offset += uint64_t{length} + 4;
  }
  return offset == size;
}

// Shorter prefixes: the start code needs more room, so rebuild the frame.
bool ConvertByCopy(size_t lengthSize, std::vector<uint8_t>* buffer) {
  std::vector<uint8_t> input;
  // The swap empties *buffer, so after a failure it holds only the units converted so far.
  input.swap(*buffer);
  buffer->reserve(input.size() + 32);
  const size_t size = input.size();
  size_t offset = 0;
  while (size - offset > lengthSize) {
    size_t length = 0;
    for (size_t i = 0; i < lengthSize; ++i) length = (length << 8) | input[offset + i];
    offset += lengthSize;
    // With 2-byte prefixes, 00 03 AA BB CC becomes 00 00 00 01 AA BB CC, seven bytes from five.
    if (length == 0 || length > size - offset) return false;
    buffer->insert(buffer->end(), kAnnexBStartCode, kAnnexBStartCode + kAnnexBStartCodeSize);
    buffer->insert(buffer->end(), input.begin() + offset, input.begin() + offset + length);
    offset += length;
  }
  return offset == size;
}

}  // namespace

bool ConvertFrameToAnnexB(int lengthSize, std::vector<uint8_t>* buffer) {
  switch (lengthSize) {
    case 4:
      return ConvertInPlace(buffer);
    case 1:
    case 2:
      return ConvertByCopy(static_cast<size_t>(lengthSize), buffer);
    default:
      return false;
  }
}

bool ConvertConfigToAnnexB(const AVCDecoderConfigurationRecord& record, std::vector<uint8_t>* out) {
  out->clear();
  for (const auto& sps : record.sequenceParameterSets) AppendAnnexB(sps, out);
  for (const auto& pps : record.pictureParameterSets) AppendAnnexB(pps, out);
  return true;
}

bool InsertParamSetsAnnexB(const AVCDecoderConfigurationRecord& record, std::vector<uint8_t>* buffer) {
  std::vector<uint8_t> paramSets;
  ConvertConfigToAnnexB(record, &paramSets);
  buffer->insert(buffer->begin(), paramSets.begin(), paramSets.end());
  return true;
}

AnalysisResult AnalyzeAnnexB(const uint8_t* data, uint64_t size) {
  AnalysisResult result;
  // Empty data counts as complete but not valid, so no frame is reported.
  if (size == 0) {
    result.isComplete = true;
    return result;
  }

  H264Parser parser;
  parser.SetStream(data, static_cast<int64_t>(size));
  AccessUnitStage stage = AccessUnitStage::kStart;
  int previousType = -1;

  while (true) {
    H264NALU nalu;
    const H264Parser::Result status = parser.AdvanceToNextNALU(&nalu);
    if (status == H264Parser::kEOStream) {
      // The frame is complete only once a slice was reached; a buffer of parameter sets alone is
      // not.
      result.isComplete = stage >= AccessUnitStage::kSlices;
      return result;
    }
    if (status != H264Parser::kOk) return result;

    const int type = nalu.nal_unit_type;
    H264UnitRole role = RoleOfH264Unit(type);
    // A converted frame was cut out whole: units of unassigned types may trail its slices.
    if (role == H264UnitRole::kUnassigned) role = H264UnitRole::kTrailing;
    if (!PlaceH264Unit(role, previousType, &stage)) return result;
    if (role == H264UnitRole::kSlice) {
      // This is set on every slice, so the last slice decides the key-frame flag.
      result.isKeyFrame = (type == H264NALU::kIDRSlice);
      result.isValid = true;
      stage = AccessUnitStage::kSlices;
    }
    // Each unit is counted with a four-byte start code, the length the conversion writes.
    result.size += static_cast<uint64_t>(nalu.size) + 4;
    previousType = type;
  }
}

}  // namespace media::mp4::AVC
