// Puts recovered PCM sound back on the picture's timeline. The picture
// closes up over what a gap took from it, and so does the sound, but the two
// lose different amounts; behind each gap the file's own interleaving (a
// sound chunk sits next to the frames it plays with, as the sample shows)
// says where the sound belongs, and silence or a trimmed start puts it there.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/FrameInfo.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// video: the frames that are saved, in file order (each plays one frame
// duration, back to back); audio: the PCM chunks in file order. Returns the
// chunks to write, with silence as pieces at silenceOffset (a place past the
// end of the damaged file, which reads as zeros). Without a known rate or
// layout the list comes back as it is.
// decodeSlots: where each video frame is decoded, in frame periods (empty:
// frame i at i).
std::vector<FrameInfo> AlignPcmToVideo(const Mp4RepairConfig& config, const std::vector<FrameInfo>& video,
                                       const std::vector<FrameInfo>& audio, uint64_t silenceOffset,
                                       const std::vector<int64_t>& decodeSlots = {});

}  // namespace media::mp4
