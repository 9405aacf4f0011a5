// Does a plausible unit start at this byte of raw media data? For video it
// reads the length prefix (1, 2 or 4 bytes, as the decoder set-up record
// says) and NAL unit header of an H.264 or H.265
// unit stored the MP4 way (ISO/IEC 14496-15: length-prefixed, no start
// codes); for AAC it lets the decoder try one raw frame.
#pragma once

#include <cstdint>
#include <vector>

#include "H264Parser.h"
#include "H265Parser.h"

namespace media {

class MdatStreamAnalyzer {
 public:
  // Verdicts of the two video checks.
  enum VideoResult { kAccepted = 0, kInvalid = 1, kNeedMoreData = 3 };
  // Verdicts of the AAC check.
  enum AacResult { kDecoded = 0, kDecoderError = 1, kSetupRefused = 2 };

  MdatStreamAnalyzer();
  ~MdatStreamAnalyzer();
  MdatStreamAnalyzer(const MdatStreamAnalyzer&) = delete;
  MdatStreamAnalyzer& operator=(const MdatStreamAnalyzer&) = delete;

  // data points at the length prefix; available counts from there. The unit's
  // length is not checked against the bytes available.
  // H.264 accepts the unspecified types 24 to 31 (Dolby Vision carries its
  // metadata in them); the reserved 21 to 23 are refused.
  int anlyzeAVCFrame(const uint8_t* data, int64_t available, H264NALU* nalu);
  int analyzeHEVCFrame(const uint8_t* data, int64_t available, H265NALU* nalu);
  // Decodes one raw frame at data; *consumed receives the bytes it took.
  int analyzeAACFrame(const uint8_t* data, int64_t available, uint64_t* consumed);
  // The AudioSpecificConfig for the AAC check (ISO/IEC 14496-3 §1.6.2.1);
  // false for an empty array, which keeps the previous one.
  bool setAACRawDecoderData(const std::vector<uint8_t>& config);
  // Bytes of each unit's length prefix: 1, 2 or 4 (anything else: 4).
  void setNalLengthSize(int bytes) { lengthSize_ = bytes == 1 || bytes == 2 ? bytes : 4; }
  int nalLengthSize() const { return lengthSize_; }
  // The length field at data, whose lengthSize bytes the caller holds.
  static uint32_t ReadNalLength(const uint8_t* data, int lengthSize);

 private:
  void closeDecoder();
  int openDecoder();
  int decodeOne(const uint8_t* data, int64_t available, uint64_t* consumed);

  std::vector<uint8_t> aacConfig_;
  int lengthSize_ = 4;
  void* decoder_ = nullptr;  // NeAACDecHandle: set up, and only successful decodes since
};

}  // namespace media
