// Length-prefixed H.264 frames (ISO/IEC 14496-15) to Annex B byte streams
// (ITU-T H.264 Annex B), and the access-unit check of a converted frame.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/AVCDecoderConfigurationRecord.h"
#include "mp4/AnalysisResult.h"

namespace media::mp4 {

inline constexpr uint8_t kAnnexBStartCode[] = {0x00, 0x00, 0x00, 0x01};
inline constexpr int kAnnexBStartCodeSize = 4;

namespace AVC {

// Rewrites the frame in *buffer, whose NAL units carry lengthSize-byte
// (1, 2 or 4) big-endian length prefixes, as Annex B. False for any other
// length size and for a frame whose prefixes do not tile it exactly; after a
// failure the buffer holds what was converted so far.
bool ConvertFrameToAnnexB(int lengthSize, std::vector<uint8_t>* buffer);

// The record's SPS then PPS units, each behind a start code.
bool ConvertConfigToAnnexB(const AVCDecoderConfigurationRecord& record, std::vector<uint8_t>* out);
// Puts the same bytes in front of *buffer.
bool InsertParamSetsAnnexB(const AVCDecoderConfigurationRecord& record, std::vector<uint8_t>* buffer);

// Checks that an Annex B buffer is one access unit in a valid NAL unit order
// (ITU-T H.264 §7.4.1.2.3); a key frame is one with an IDR slice.
AnalysisResult AnalyzeAnnexB(const uint8_t* data, uint64_t size);

}  // namespace AVC
}  // namespace media::mp4
