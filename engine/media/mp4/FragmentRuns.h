// The sample runs of one movie fragment (ISO/IEC 14496-12 §8.8): for each
// track fragment (traf), where its samples lie (tfhd, trun), how long and
// large each one is, and when the first is decoded (tfdt). Read from the
// moof's bytes alone, with no other box of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace media::mp4 {

struct FragmentSample {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t duration = 0;
  uint32_t compositionOffset = 0;
};

struct FragmentRun {
  uint32_t trackId = 0;
  bool hasDecodeTime = false;  // tfdt present: decodeTime holds
  uint64_t decodeTime = 0;     // of the first sample, in the track's time scale
  bool hasCompositionOffsets = false;
  std::vector<FragmentSample> samples;
};

// A track's trex defaults: sample duration and size (0, 0 when unknown).
struct FragmentDefaults {
  uint32_t duration = 0;
  uint32_t size = 0;
};

// moof: the box's payload (after its header); moofStart: the box's offset in
// the file. One run per trun; a traf's later runs carry on its decode time.
// Runs that list more samples than their box holds are left out.
std::vector<FragmentRun> ReadFragmentRuns(const uint8_t* moof, uint64_t size, uint64_t moofStart,
                                          const std::function<FragmentDefaults(uint32_t)>& defaults);

}  // namespace media::mp4
