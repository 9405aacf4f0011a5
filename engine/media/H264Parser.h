// Splits an H.264 Annex B byte stream (ITU-T H.264 Annex B) into NAL units
// and reads the first two fields of a slice header. Parameter sets are not
// parsed.
#pragma once

#include <cstdint>
#include <vector>

#include "H264BitReader.h"
#include "Ranges.h"

namespace media {

struct H264NALU {
  enum Type {
    kUnspecified = 0,
    kNonIDRSlice = 1,
    kSliceDataA = 2,
    kSliceDataB = 3,
    kSliceDataC = 4,
    kIDRSlice = 5,
    kSEIMessage = 6,
    kSPS = 7,
    kPPS = 8,
    kAUD = 9,
    kEOSeq = 10,
    kEOStream = 11,
    kFiller = 12,
    kSPSExt = 13,
    kPrefix = 14,
    kSubsetSPS = 15,
    kDPS = 16,
    kReserved17 = 17,
    kReserved18 = 18,
    kCodedSliceAux = 19,
    kCodedSliceExtension = 20,
  };

  const uint8_t* data = nullptr;  // the header byte; not owned
  int64_t size = 0;               // header byte to end of unit, no start code
  int nal_ref_idc = 0;
  int nal_unit_type = 0;
};

struct H264SliceHeader {
  enum Type { kPSlice = 0, kBSlice = 1, kISlice = 2, kSPSlice = 3, kSISlice = 4 };

  bool IsPSlice() const { return slice_type % 5 == kPSlice; }
  bool IsBSlice() const { return slice_type % 5 == kBSlice; }
  bool IsISlice() const { return slice_type % 5 == kISlice; }
  bool IsSPSlice() const { return slice_type % 5 == kSPSlice; }
  bool IsSISlice() const { return slice_type % 5 == kSISlice; }

  bool idr_pic_flag = false;  // IdrPicFlag
  int nal_ref_idc = 0;
  const uint8_t* nalu_data = nullptr;
  int64_t nalu_size = 0;
  int first_mb_in_slice = 0;
  int slice_type = 0;
};

class H264Parser {
 public:
  enum Result { kOk = 0, kInvalidStream = 1, kEOStream = 3 };

  H264Parser() = default;
  H264Parser(const H264Parser&) = delete;
  H264Parser& operator=(const H264Parser&) = delete;

  void Reset();
  // The parser reads size bytes at stream from now on; they are not owned.
  void SetStream(const uint8_t* stream, int64_t stream_size);

  // Finds the first 3- or 4-byte start code. On success *offset is where it
  // begins (a 4-byte code at its leading zero); otherwise *offset is the first
  // byte not examined as a possible start and *start_code_size is 0.
  static bool FindStartCode(const uint8_t* data, int64_t data_size, int64_t* offset, int64_t* start_code_size);
  // As FindStartCode, skipping start codes that, with the header byte after
  // them, overlap one of ranges.
  static bool FindStartCodeInClearRanges(const uint8_t* data, int64_t data_size, const Ranges<const uint8_t*>& ranges,
                                         int64_t* offset, int64_t* start_code_size);

  // Finds the next NAL unit; *nalu_size includes its start code.
  bool LocateNALU(int64_t* nalu_size, int64_t* start_code_size);
  // Moves `stream`/`bytes_left` to the next start code and measures the unit
  // behind it, up to the following start code or the end. Shared with H.265,
  // whose Annex B byte stream is the same.
  static bool LocateNALUIn(const uint8_t*& stream, int64_t& bytes_left, const Ranges<const uint8_t*>& ranges,
                           int64_t* nalu_size, int64_t* start_code_size);

  Result AdvanceToNextNALU(H264NALU* nalu);

  // Exp-Golomb ue(v) and se(v) (H.264 §9.1) from the parser's bit reader.
  Result ReadUE(int* val);
  Result ReadSE(int* val);

  // Reads first_mb_in_slice and slice_type. The stream must first be set
  // (SetStream) to the slice data after the NAL header byte.
  Result ParseSliceHeaderSimple(const H264NALU& nalu, H264SliceHeader* shdr);

  // Every NAL unit of an Annex B buffer; true when the walk reached the end.
  static bool ParseNALUs(const uint8_t* stream, int64_t stream_size, std::vector<H264NALU>* nalus);

 private:
  const uint8_t* stream_ = nullptr;
  int64_t bytes_left_ = 0;
  H264BitReader br_;
  Ranges<const uint8_t*> encrypted_ranges_;
  Ranges<const uint8_t*> previous_nalu_range_;
};

}  // namespace media
