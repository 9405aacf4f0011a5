// Splits an H.265 Annex B byte stream (ITU-T H.265 Annex B) into NAL units
// and decodes each unit's two-byte header. Nothing beyond the header is read.
#pragma once

#include <cstdint>

#include "H264BitReader.h"
#include "Ranges.h"

namespace media {

struct H265NALU {
  // nal_unit_type values used here (H.265 Table 7-1).
  enum Type {
    kBLA_W_LP = 16,
    kRSV_IRAP_VCL23 = 23,
    kVPS = 32,
    kSPS = 33,
    kPPS = 34,
    kAUD = 35,
    kEOS = 36,
    kEOB = 37,
    kFD = 38,
    kPrefixSEI = 39,
    kSuffixSEI = 40,
  };

  const uint8_t* data = nullptr;  // first header byte; not owned
  int64_t size = 0;               // header to end of unit, no start code
  int nal_unit_type = 0;
  int nuh_layer_id = 0;
  int nuh_temporal_id_plus1 = 0;
};

class H265Parser {
 public:
  enum Result { kOk = 0, kInvalidStream = 1, kEOStream = 3 };

  H265Parser() = default;
  H265Parser(const H265Parser&) = delete;
  H265Parser& operator=(const H265Parser&) = delete;

  void Reset();
  void SetStream(const uint8_t* stream, int64_t stream_size);

  bool LocateNALU(int64_t* nalu_size, int64_t* start_code_size);
  Result AdvanceToNextNALU(H265NALU* nalu);

 private:
  const uint8_t* stream_ = nullptr;
  int64_t bytes_left_ = 0;
  H264BitReader br_;
  Ranges<const uint8_t*> encrypted_ranges_;
};

}  // namespace media
