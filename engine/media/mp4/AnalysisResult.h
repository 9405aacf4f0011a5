// The verdict on one candidate video frame, filled by the Annex B analyses
// and by the frame separator.
#pragma once

#include <cstdint>

struct AnalysisResult {
  bool isValid = false;     // a frame or slice was recognised
  bool isComplete = false;  // the walk reached the end of the data inside a frame
  bool isKeyFrame = false;
  uint64_t size = 0;  // bytes walked
};
