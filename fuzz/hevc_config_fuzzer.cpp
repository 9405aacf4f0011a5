// hvcC records: parse, then the parameter sets as Annex B.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4/HevcAnnexB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::mp4::HEVCDecoderConfigurationRecord record;
  if (record.Parse(data, size)) {
    std::vector<uint8_t> annexB;
    media::mp4::HEVC::ConvertConfigToAnnexB(record, &annexB);
    media::mp4::HEVC::AnalyzeAnnexB(annexB.data(), annexB.size());
  }
  return 0;
}
