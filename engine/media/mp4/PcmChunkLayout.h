// How a healthy file lays its PCM sound out between the video: the byte
// sizes of its sound chunks and how many of them it writes in a row. PCM has
// no frame structure, so this is all that tells a damaged file's sound
// chunks apart: a chunk of a known size ends where the next video frame (or
// the next chunk) begins.
#pragma once

#include <cstdint>

#include "mp4/Mp4BoxReader.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// Fills wav->chunkSizes and wav->chunksInRow from the sound track's chunk
// tables and the chunk offsets of every track. bytesPerFrame: the bytes of
// one sample of every channel.
void LearnPcmChunkLayout(const Mp4BoxReader* reader, int32_t soundTrack, uint32_t bytesPerFrame, WavConfig* wav);

}  // namespace media::mp4
