// A small MP4 head (ftyp, moov, and the header of an mdat that holds the
// whole damaged file) whose index points into the damaged file's own bytes.
// Read as "head followed by the damaged file", it is a complete MP4 that
// ffmpeg can copy into the result: the frames are read once, straight from
// where they lie, and nothing the size of the clip is written before the
// result itself.
#pragma once

#include <cstdint>
#include <vector>

namespace media::mp4 {

struct IndexedTrack {
  bool video = false;
  uint32_t timeScale = 0;
  // The sample's sample entry box, whole ('avc1', 'hvc1', 'mp4a', 'sowt'...).
  std::vector<uint8_t> sampleEntry;
  uint16_t width = 0;
  uint16_t height = 0;

  // One entry per sample: where it lies in the damaged file, its size and
  // how long it lasts (time scale units). For sound stored as fixed-size
  // sample frames (PCM), each entry is one chunk of constantSampleSize-byte
  // samples, samplesPerEntry of them, played back to back.
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> durations;
  uint32_t constantSampleSize = 0;
  std::vector<uint32_t> samplesPerEntry;
  // Display time minus decode time, per sample; empty when all are 0.
  std::vector<int32_t> compositionOffsets;
  // 1-based numbers of the samples a decoder can start at; empty with
  // allSync, or when none can.
  std::vector<uint32_t> syncSamples;
  bool allSync = true;

  // Where the track starts playing: mediaStart (time scale units) is the
  // media time shown first, after startDelay seconds of nothing.
  int64_t mediaStart = 0;
  int64_t startDelay = 0;  // in time scale units
};

// The head for tracks whose offsets count from the damaged file's start;
// dataBytes is the damaged file's size. Empty when the tracks cannot be
// described (no entry, mismatched lists).
std::vector<uint8_t> BuildIndexedHead(const std::vector<IndexedTrack>& tracks, uint64_t dataBytes, bool quickTime);

}  // namespace media::mp4
