// Length-prefixed frames: the first byte picks the length size (1, 2, 3 or 4),
// the rest is the frame. A converted frame is analysed as H.264 and H.265.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4/AvcAnnexB.h"
#include "mp4/HevcAnnexB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int lengthSize = (data[0] & 3) + 1;
  std::vector<uint8_t> frame(data + 1, data + size);
  if (media::mp4::AVC::ConvertFrameToAnnexB(lengthSize, &frame)) {
    media::mp4::AVC::AnalyzeAnnexB(frame.data(), frame.size());
    media::mp4::HEVC::AnalyzeAnnexB(frame.data(), frame.size());
  }
  return 0;
}
