// AudioSpecificConfig: parse, the derived rates and layouts, and an ADTS
// header in front of a small frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4/AAC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::mp4::AAC aac;
  if (aac.Parse(std::vector<uint8_t>(data, data + size))) {
    aac.GetOutputSamplesPerSecond(true);
    aac.GetChannelLayout(true);
    std::vector<uint8_t> frame(size, 0x21);
    aac.ConvertEsdsToADTS(&frame);
  }
  return 0;
}
