// Puts recovered AAC frames (and MP3, AC-3, E-AC-3, Opus and ALAC frames,
// each lasting the span most of the sample's do) back on the picture's
// timeline. Each stream
// closes up over what a gap took from it, and the two lose different
// amounts; behind each gap the file's own interleaving (a sound chunk sits
// next to the frames it plays with, as the sample shows) says where the
// sound belongs. The sound then starts there: a gap in its times where sound
// was lost, its first frames left out where the picture lost more.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/FrameInfo.h"
#include "mp4/Mp4RepairConfig.h"
#include "mp4/RepairedStreamFeed.h"

namespace media::mp4 {

// video: the frames that are saved, in file order; decodeSlots: where each
// is decoded, in frame periods (empty: frame i at i); audio: the AAC frames
// in file order; startLost: the file's start is gone (the saved video opens
// with no key frame), so its first stretch too lies behind a loss. The
// pieces' times count samples on the same timeline. Without a known rate
// the frames play back to back.
std::vector<AudioPiece> AlignAacToVideo(const Mp4RepairConfig& config, const std::vector<FrameInfo>& video,
                                        const std::vector<int64_t>& decodeSlots, const std::vector<FrameInfo>& audio,
                                        bool startLost);

// Leaves out the pieces that would start after the first videoFrames frames
// have played.
void TrimAacToVideo(const Mp4RepairConfig& config, size_t videoFrames, std::vector<AudioPiece>* pieces);

}  // namespace media::mp4
