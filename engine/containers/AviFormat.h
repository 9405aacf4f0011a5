// Small readers for the RIFF AVI layout (Microsoft AVI file format, AVI 1.0
// with the OpenDML extensions): four-character codes, the header list of a
// healthy sample, and key-frame tests for the video codecs that cameras put
// into AVI files. Everything works on bytes already read and bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avi {

inline uint32_t ReadLe32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t value) {
  p[0] = value & 0xff;
  p[1] = (value >> 8) & 0xff;
  p[2] = (value >> 16) & 0xff;
  p[3] = value >> 24;
}
inline bool IsFourcc(const uint8_t* p, const char* code) {
  return p[0] == code[0] && p[1] == code[1] && p[2] == code[2] && p[3] == code[3];
}

// The data-chunk ids a repair keeps: streams 00 and 01 only.
bool IsDataChunkId(const uint8_t* id);
// Video chunks ("##dc", "##db") are the ones indexed as key frames.
inline bool IsVideoChunkId(const uint8_t* id) {
  return id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
}

enum class VideoCodec { kOther, kMpeg4Part2, kH264 };

struct StreamInfo {
  bool isVideo = false;
  VideoCodec codec = VideoCodec::kOther;
};

struct HeaderInfo {
  StreamInfo streams[2];  // streams 00 and 01, the only ones a repair keeps
  // Byte positions of OpenDML super-index chunks ("indx") in the header.
  std::vector<size_t> superIndexes;
  // "RIFF", "AVI ", then "LIST" "hdrl" "avih" at their usual places, so the
  // main header's total-frames field lies at byte 48.
  bool standardMainHeader = false;
};

// Reads the header part of a sample (everything before its "movi" list).
// Chunks whose size runs past the bytes given end the walk of their list.
HeaderInfo ParseHeader(const std::vector<uint8_t>& header);

// True when a video chunk can be decoded without the frames before it.
// Codecs without such a test count every frame as a key frame.
bool IsKeyFrame(VideoCodec codec, const uint8_t* data, size_t length);

constexpr size_t kKeyFrameProbeBytes = 4096;  // what IsKeyFrame looks at, at most

}  // namespace avi
