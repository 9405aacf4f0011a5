// How many frames a decoder of the sample's video holds back before it
// shows one (its reorder depth), as libavcodec sets it up from the
// parameter sets: a reader of a stream without decode times derives them
// with this delay, and an index written for the same frames must agree.
#pragma once

#include <cstdint>
#include <vector>

namespace media::mp4 {

// record: the avcC/hvcC payload; firstFrame: a frame as stored (H.264 takes
// its sequence's settings only when a slice starts it). -1 when no decoder
// can be set up.
int DecoderReorderDepth(bool hevc, const std::vector<uint8_t>& record, const std::vector<uint8_t>& firstFrame);

}  // namespace media::mp4
