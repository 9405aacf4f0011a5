// After the mux: gives the result the sample's track details that the muxer
// is not told through its command line: the video track's display matrix,
// the timecode track's description and start frame, the telemetry track's
// sample entry, and the video track's own sample entry (its name and boxes
// such as Dolby Vision's). Each but the last is rewritten in place, bytes
// for bytes of the same size; the video entry may change the movie box's
// size, and is only put in where that box ends the file. Nothing else is
// touched.
#pragma once

#include <string>
#include <vector>

#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// resultPath must be the file this repair has just written: it is the only
// file ever opened for writing here. False when it cannot be read or
// written, or holds no readable movie box; *notes (may be null) gets one line
// per detail that could not be carried.
bool CarrySampleTrackDetails(const std::string& resultPath, const Mp4RepairConfig& config,
                             std::vector<std::string>* notes);

}  // namespace media::mp4
