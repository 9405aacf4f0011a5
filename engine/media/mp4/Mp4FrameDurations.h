// How long one frame of each stream lasts, from what the sample taught.
#pragma once

#include "media/mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// Seconds of one video frame; 0 when the configuration knows no rate.
double VideoFrameSeconds(const Mp4RepairConfig& config);
// Seconds of one audio frame (an AAC frame, a PCM chunk); 0 when unknown.
double AudioFrameSeconds(const Mp4RepairConfig& config);
// The audio frames that play as long as videoFrames video frames do
// (rounded up); SIZE_MAX when either duration is unknown.
size_t AudioFramesMatching(const Mp4RepairConfig& config, size_t videoFrames);

}  // namespace media::mp4
