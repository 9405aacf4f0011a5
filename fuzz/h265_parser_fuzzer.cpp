// Annex B H.265 input: the NAL unit walk and the access-unit analysis.
#include <cstddef>
#include <cstdint>

#include "H265Parser.h"
#include "mp4/HevcAnnexB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::H265Parser parser;
  parser.SetStream(data, static_cast<int64_t>(size));
  for (int i = 0; i < 10000; ++i) {
    media::H265NALU nalu;
    if (parser.AdvanceToNextNALU(&nalu) == media::H265Parser::kEOStream) break;
  }
  media::mp4::HEVC::AnalyzeAnnexB(data, size);
  return 0;
}
