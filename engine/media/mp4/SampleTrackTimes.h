// Times and places of a healthy file's samples, from its sample tables:
// what ties a sound chunk to the video frames around it.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/Mp4BoxReader.h"

namespace media::mp4 {

// Samples in each chunk of a track, from its stsc runs (first chunks count from 1).
std::vector<uint64_t> SamplesPerChunk(const Mp4BoxTrack& track);

// Where a sound chunk's sound starts, in seconds of media time after the
// decode time of the video frame that follows the chunk in the file: the
// median over the file's chunks (0 when there is no video or no timing).
double SoundChunkLead(const Mp4BoxReader* reader, int32_t soundTrack);

}  // namespace media::mp4
