// Parameter sets of an hvcC record as Annex B, and the access-unit check of a
// converted H.265 frame. Frames convert with AVC::ConvertFrameToAnnexB, using
// lengthSizeMinusOne + 1 as the length size.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/AnalysisResult.h"
#include "mp4/HEVCDecoderConfigurationRecord.h"

namespace media::mp4::HEVC {

// Every unit of every array, in record order, each behind a start code.
bool ConvertConfigToAnnexB(const HEVCDecoderConfigurationRecord& record, std::vector<uint8_t>* out);
bool InsertParamSetsAnnexB(const HEVCDecoderConfigurationRecord& record, std::vector<uint8_t>* buffer);

// Checks the NAL unit order of one access unit (ITU-T H.265 §7.4.2.4.4) in
// the base layer; a key frame is one whose last picture unit is IRAP. size is
// not counted and isValid is not set.
AnalysisResult AnalyzeAnnexB(const uint8_t* data, uint64_t size);

}  // namespace media::mp4::HEVC
