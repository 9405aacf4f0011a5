// Whether bytes read as the sample's PCM sound: neighbouring samples of one
// channel lie close together, where coded video is noise. Quiet or slow
// sound is where PCM can also parse as a frame (small values read as a unit
// length and a slice header), and it is also where this test is surest.
#pragma once

#include <cstdint>

#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

bool LooksLikePcm(const uint8_t* p, uint64_t available, const WavConfig& wav);

}  // namespace media::mp4
