// Cuts the listed video frames out of the damaged file into a video-only MP4
// whose frames keep the display order their picture order counts give.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/FrameInfo.h"
#include "mp4/Mp4FrameExtractor.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// Bytes of each unit's length prefix in the frames: 1, 2 or 4; 0 when the
// configuration has no usable video record.
int VideoLengthSize(const Mp4RepairConfig& config);

// The configuration can describe such a file: a stored avcC/hvcC record.
bool CanExportVideoTrack(const Mp4RepairConfig& config);

// Frames [0, limit) (limit 0: all) through extractor, which must already be
// set to the damaged file; returns the extractor's result code. stop ends the
// reading of picture order counts early.
int ExportVideoTrack(Mp4FrameExtractor& extractor, const std::string& damagedPath, const std::vector<FrameInfo>& frames,
                     uint32_t limit, const Mp4RepairConfig& config, const std::string& outputPath,
                     const std::atomic<bool>& stop);

}  // namespace media::mp4
