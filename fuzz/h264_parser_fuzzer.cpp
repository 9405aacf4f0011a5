// Annex B H.264 input: the NAL unit walk, the slice header reader on every
// slice, Exp-Golomb reads on every unit, and the access-unit analysis.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "H264Parser.h"
#include "mp4/AvcAnnexB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::H264Parser parser;
  parser.SetStream(data, static_cast<int64_t>(size));
  std::vector<media::H264NALU> units;
  for (int i = 0; i < 10000; ++i) {
    media::H264NALU nalu;
    const media::H264Parser::Result result = parser.AdvanceToNextNALU(&nalu);
    if (result == media::H264Parser::kEOStream) break;
    if (result != media::H264Parser::kOk) continue;
    int value = 0;
    while (parser.ReadSE(&value) == media::H264Parser::kOk) {
    }
    units.push_back(nalu);
  }
  for (const media::H264NALU& nalu : units) {
    if (nalu.nal_unit_type < 1 || nalu.nal_unit_type > 5) continue;
    media::H264Parser sliceParser;
    sliceParser.SetStream(nalu.data + 1, nalu.size - 1);
    media::H264SliceHeader header;
    sliceParser.ParseSliceHeaderSimple(nalu, &header);
  }
  std::vector<media::H264NALU> all;
  media::H264Parser::ParseNALUs(data, static_cast<int64_t>(size), &all);
  media::mp4::AVC::AnalyzeAnnexB(data, size);
  return 0;
}
