// Sound whose frames the repair finds one by one beside AAC: MP3, AC-3 and
// E-AC-3 frames state their own size in their header; Opus and ALAC frames
// do not, and are known by how the sample's frames begin, by sizes like the
// sample's and by what follows them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace media::mp4 {

enum class AudioCodec : int32_t;

// What the sample teaches about such a track.
struct CodedSoundConfig {
  uint32_t timeScale = 0;  // the track's time scale: the unit of frameSpan
  uint32_t frameSpan = 0;  // how long most of its frames last, in that unit
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  // The sizes of its frames (the smallest leaves out the last few).
  uint32_t minSize = 0;
  uint32_t maxSize = 0;
  uint32_t medianSize = 0;
  // The header bits that every frame of the sample has alike, among those
  // that describe the stream (not a frame's size, nor its checksum).
  std::array<uint8_t, 8> headerMask{};
  std::array<uint8_t, 8> headerBits{};
  // The decoder set-up a stream that carries the frames needs: OpusHead for
  // Opus, the 'alac' box for ALAC; empty for the others.
  std::vector<uint8_t> extradata;
};

bool IsCodedSound(AudioCodec codec);
// MP3, AC-3 and E-AC-3: every frame says how long it is.
bool StatesFrameSize(AudioCodec codec);
// The header bits of a codec that describe the stream, for the first eight bytes.
std::array<uint8_t, 8> StreamHeaderMask(AudioCodec codec);
// The size a frame header at p states, 0 when none starts there (or the
// codec's frames state none). available counts the bytes from p.
uint32_t StatedFrameSize(AudioCodec codec, const uint8_t* p, size_t available);
// Whether p begins as the sample's frames do.
bool BeginsAsSampleFrames(const CodedSoundConfig& sound, const uint8_t* p, size_t available);

// OpusHead (as decoders take it) from an MP4 'dOps' box payload; empty when
// it cannot be one.
std::vector<uint8_t> OpusHeadFromDops(const uint8_t* payload, size_t size);

}  // namespace media::mp4
