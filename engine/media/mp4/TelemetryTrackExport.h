// Copies the camera's telemetry samples out of the damaged file into a small
// MOV with one 'gpmd' data track, each sample timed in the slot of the
// video it was recorded with, for ffmpeg to mux beside the picture and sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mp4/FrameInfo.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// Where each telemetry sample plays, in the telemetry track's time scale:
// a camera writes the sample of one period behind that period's video, so a
// sample goes into the period before the video in front of it (counted over
// videoFrames[0, videoLimit)), and never into a period an earlier one holds.
// Samples whose period starts after those video frames end are left out (-1).
std::vector<int64_t> TelemetrySlots(const std::vector<FrameInfo>& telemetry, const std::vector<FrameInfo>& videoFrames,
                                    uint32_t videoLimit, const Mp4RepairConfig& config);

// 0 on success; -1 when the configuration has no telemetry track or nothing
// is to be written, -2 when the damaged file cannot be read, -3 when the
// output cannot be written (it is then removed). outputPath must not exist.
int ExportTelemetryTrack(const std::string& damagedPath, const std::vector<FrameInfo>& telemetry,
                         const std::vector<FrameInfo>& videoFrames, uint32_t videoLimit, const Mp4RepairConfig& config,
                         const std::string& outputPath);

}  // namespace media::mp4
