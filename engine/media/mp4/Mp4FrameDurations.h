// How long one frame of each stream lasts, from what the sample taught.
#pragma once

#include <vector>

#include "mp4/FrameInfo.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// Seconds of one video frame; 0 when the configuration knows no rate.
double VideoFrameSeconds(const Mp4RepairConfig& config);
// Seconds of one audio frame (an AAC frame, a PCM chunk); 0 when unknown.
double AudioFrameSeconds(const Mp4RepairConfig& config);
// Cuts the audio list to what plays while videoFrames video frames do:
// whole AAC frames (rounded up), PCM to the sample frame (a run of PCM can
// hold seconds of sound). Unknown durations leave the list as it is.
void TrimAudioToVideo(const Mp4RepairConfig& config, size_t videoFrames, std::vector<FrameInfo>* audio);

}  // namespace media::mp4
