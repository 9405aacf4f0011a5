// Learns from the sample's sound track what finds MP3, AC-3, E-AC-3, Opus
// and ALAC frames in a damaged file: how the frames begin, their sizes and
// how long each lasts.
#pragma once

#include <cstdint>

#include "mp4/Mp4BoxReader.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// Which of those codecs a track holds; kNone for any other track.
AudioCodec CodedSoundCodecOf(const Mp4BoxReader* reader, int32_t track);

// False when the track gives too little to find its frames by (no samples,
// no timing).
bool LearnCodedSound(Mp4BoxReader* reader, int32_t track, AudioCodec codec, CodedSoundConfig* sound);

}  // namespace media::mp4
