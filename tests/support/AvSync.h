// How far sound and picture of a repaired file play out of step, measured
// against the original it came from: video frames are matched by the MD5 of
// their decoded pictures, sound by the MD5 of its (AAC) packets, and each
// matched packet's shift from its original time is compared with the shift
// of the frame on screen when it starts. Each second of output is judged by
// the median of its packets: the few frames between a loss and the next key
// frame that still decode cannot tell where they belong. A picture the
// decoder shows again, or alone between broken ones, is not judged.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

struct AvSyncReport {
  double worst = 0;          // seconds, the largest step out of sync of any second
  std::string perSecond;     // " second:offset" for each second of output (its median)
  size_t matchedFrames = 0;  // output frames found in the original
  size_t matchedPackets = 0; // output sound packets found in the original
};

AvSyncReport MeasureAvSync(const std::string& original, const std::string& repaired);

}  // namespace testing_support
