/*
 * Gives the record's parameter sets as Annex B bytes, either alone or in front of a frame. It also
 * checks a converted frame by walking its NAL units with the parser through a small state machine:
 * prefix units, then picture units, then an optional end of sequence and end of bitstream. Any
 * unit out of that order ends the check without marking the frame complete.
 */
#include "mp4/HevcAnnexB.h"

#include "H265Parser.h"
#include "mp4/AvcAnnexB.h"

namespace media::mp4::HEVC {

bool ConvertConfigToAnnexB(const HEVCDecoderConfigurationRecord& record, std::vector<uint8_t>* out) {
  out->clear();
  for (const HVCCNALArray& array : record.arrays) {
    for (const auto& unit : array.nalUnits) {
      out->insert(out->end(), kAnnexBStartCode, kAnnexBStartCode + kAnnexBStartCodeSize);
      out->insert(out->end(), unit.begin(), unit.end());
    }
  }
  return true;
}

bool InsertParamSetsAnnexB(const HEVCDecoderConfigurationRecord& record, std::vector<uint8_t>* buffer) {
  std::vector<uint8_t> paramSets;
  ConvertConfigToAnnexB(record, &paramSets);
  buffer->insert(buffer->begin(), paramSets.begin(), paramSets.end());
  return true;
}

AnalysisResult AnalyzeAnnexB(const uint8_t* data, uint64_t size) {
  AnalysisResult result;
  // An empty frame counts as complete and not as a key frame.
  if (size == 0) {
    result.isComplete = true;
    return result;
  }

  enum State { kStart, kPrefixSeen, kPictureSeen, kAfterEndOfSequence, kAfterEndOfBitstream };
  H265Parser parser;
  parser.SetStream(data, static_cast<int64_t>(size));
  State state = kStart;

  while (true) {
    H265NALU nalu;
    const H265Parser::Result status = parser.AdvanceToNextNALU(&nalu);
    if (status != H265Parser::kOk) {
      // Only a normal end of stream after some picture unit makes the access unit complete; other
      // parser results do not.
      result.isComplete = (status == H265Parser::kEOStream && state >= kPictureSeen);
      return result;
    }
    if (nalu.nuh_layer_id != 0) continue;  // only the base layer decides

    const int type = nalu.nal_unit_type;
    // After an end of sequence only an end of bitstream may follow, and after that nothing may
    // follow.
    if (state == kAfterEndOfBitstream) return result;
    if (state == kAfterEndOfSequence) {
      if (type != H265NALU::kEOB) return result;
      state = kAfterEndOfBitstream;
      continue;
    }

    // These are the non-IRAP picture units, 0 to 15 and reserved 24 to 31. Each picture unit
    // overwrites isKeyFrame, so the last one decides.
    if (type <= 15 || (type >= 24 && type <= 31)) {
      result.isKeyFrame = false;
      state = kPictureSeen;
    } else if (type >= H265NALU::kBLA_W_LP && type <= H265NALU::kRSV_IRAP_VCL23) {
      result.isKeyFrame = true;
      state = kPictureSeen;
    } else if ((type >= H265NALU::kVPS && type <= H265NALU::kPPS) || type == H265NALU::kPrefixSEI ||
               (type >= 41 && type <= 44) || (type >= 48 && type <= 55)) {
      // Units that precede the first picture unit: after one they start the next access unit.
      if (state >= kPictureSeen) return result;
      state = kPrefixSeen;
    } else if (type == H265NALU::kAUD) {
      // An access unit delimiter is allowed only as the first unit.
      if (state != kStart) return result;
      state = kPrefixSeen;
    } else if (type == H265NALU::kEOS) {
      if (state != kPictureSeen) return result;
      state = kAfterEndOfSequence;
    } else if (type == H265NALU::kEOB) {
      if (state < kPictureSeen) return result;
      state = kAfterEndOfBitstream;
    } else {
      // 38 (filler), 40 (suffix SEI), 45 to 47 and 56 to 63 follow picture data.
      if (state < kPictureSeen) return result;
    }
  }
}

}  // namespace media::mp4::HEVC
