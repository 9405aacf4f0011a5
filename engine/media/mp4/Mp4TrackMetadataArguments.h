// The ffmpeg output options that give the result's streams what the sample's
// tracks were called: languages, handler names, and the timecode that makes
// the muxer write a timecode track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// For the first video stream, the first audio stream (hasAudio) and the first
// data stream (hasTelemetry) of the output; empty when the sample named nothing.
std::vector<std::string> TrackMetadataArguments(const Mp4RepairConfig& config, bool hasAudio, bool hasTelemetry);

// HH:MM:SS:FF of a frame count at a whole frame rate (";" before the frames
// when frames are dropped), as ffmpeg reads a timecode; empty when the rate is 0.
std::string TimecodeText(uint32_t frame, uint32_t framesPerSecond, bool dropFrame);

}  // namespace media::mp4
