// Which picture parameter set a slice names, and which ones a sample's
// decoder set-up holds. A frame of the camera names one of those; other
// data that merely parses as a slice (rising PCM samples read as a length
// and a header) almost never does.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// unit starts at its NAL header. The slice's pic_parameter_set_id (H.264
// §7.3.3, H.265 §7.3.6.1); nothing for a unit that is no slice or whose
// header does not read.
std::optional<int> SlicePpsId(bool hevc, const uint8_t* unit, int64_t size);

// The ids of the picture parameter sets in the configuration's record.
std::set<int> PpsIdsOf(const Mp4RepairConfig& config);

// Bytes of each unit's length prefix in the frames, as the sample's record
// says (lengthSizeMinusOne + 1): 1, 2 or 4; 0 when the configuration has no
// usable video record.
int VideoLengthSize(const Mp4RepairConfig& config);
// The same, 4 where the record says nothing usable: what a scan assumes.
int NalLengthSizeOf(const Mp4RepairConfig& config);

}  // namespace media::mp4
