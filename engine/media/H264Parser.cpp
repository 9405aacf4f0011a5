/*
 * Splits an Annex B byte stream into NAL units and reads their headers. SetStream points the
 * parser at the bytes. Each AdvanceToNextNALU finds the next start code outside any encrypted
 * ranges, sizes the unit up to the following start code, moves stream_ past the unit and reads its
 * one-byte header through br_. ReadUE and ReadSE then decode Exp-Golomb fields from br_.
 */
#include "H264Parser.h"

#include <algorithm>
#include <cstring>

namespace media {

void H264Parser::Reset() {
  stream_ = nullptr;
  bytes_left_ = 0;
  encrypted_ranges_.clear();
  // Reset clears the encrypted ranges, which SetStream leaves in place.
  previous_nalu_range_.clear();
}

void H264Parser::SetStream(const uint8_t* stream, int64_t stream_size) {
  stream_ = stream;
  // A null stream or a non-positive size leaves nothing to parse.
  bytes_left_ = (stream && stream_size > 0) ? stream_size : 0;
  previous_nalu_range_.clear();
}

bool H264Parser::FindStartCode(const uint8_t* data, int64_t data_size, int64_t* offset, int64_t* start_code_size) {
  int64_t pos = 0;
  // At least three bytes must remain for a 00 00 01 to fit.
  while (data && data_size - pos >= 3) {
    // A start code ends in 01, at least two bytes in.
    const void* one = std::memchr(data + pos + 2, 0x01, static_cast<size_t>(data_size - pos - 2));
    if (!one) {
      // With no 01 left, the reported offset is data_size - 2.
      pos = data_size - 2;
      break;
    }
    pos = (static_cast<const uint8_t*>(one) - data) - 2;
    // For example, in 12 00 00 00 01 the 01 is at index 4, so pos is 2. The 00 at index 1 makes it
    // a 4-byte start code at offset 1.
    if (data[pos] == 0x00 && data[pos + 1] == 0x00) {
      *start_code_size = 3;
      // 00 00 00 01 is a 4-byte start code (H.264 B.1.1 zero_byte).
      if (pos > 0 && data[pos - 1] == 0x00) {
        --pos;
        ++*start_code_size;
      }
      *offset = pos;
      return true;
    }
    // Not a start code: try again one byte later. The next search still begins two bytes past pos.
    ++pos;
  }
  *offset = pos;
  *start_code_size = 0;
  return false;
}

bool H264Parser::FindStartCodeInClearRanges(const uint8_t* data, int64_t data_size,
                                            const Ranges<const uint8_t*>& ranges, int64_t* offset,
                                            int64_t* start_code_size) {
  // With no encrypted ranges, every start code counts.
  if (ranges.empty()) return FindStartCode(data, data_size, offset, start_code_size);

  int64_t base = 0;
  while (true) {
    int64_t found = 0;
    int64_t found_size = 0;
    if (!FindStartCode(data + base, data_size - base, &found, &found_size)) {
      *offset = base + found;
      *start_code_size = 0;
      return false;
    }
    const uint8_t* start = data + base + found;
    // The start code and the NAL header byte after it must lie in the clear.
    const uint8_t* end = start + std::min<int64_t>(found_size + 1, data_size - base - found);
    if (!ranges.Overlaps(start, end)) {
      *offset = base + found;
      *start_code_size = found_size;
      return true;
    }
    // A start code that touches an encrypted range is passed over. The search resumes one byte
    // after its first byte.
    base += found + 1;
  }
}

bool H264Parser::LocateNALU(int64_t* nalu_size, int64_t* start_code_size) {
  return LocateNALUIn(stream_, bytes_left_, encrypted_ranges_, nalu_size, start_code_size);
}

bool H264Parser::LocateNALUIn(const uint8_t*& stream, int64_t& bytes_left, const Ranges<const uint8_t*>& ranges,
                              int64_t* nalu_size, int64_t* start_code_size) {
  int64_t nalu_start_off = 0;
  int64_t annexb_start_code_size = 0;
  if (!FindStartCodeInClearRanges(stream, bytes_left, ranges, &nalu_start_off, &annexb_start_code_size)) {
    return false;
  }
  // Bytes before the first start code are skipped and never returned as part of a unit.
  stream += nalu_start_off;
  bytes_left -= nalu_start_off;

  const uint8_t* nalu_data = stream + annexb_start_code_size;
  const int64_t max_nalu_data_size = bytes_left - annexb_start_code_size;
  // A start code at the very end carries no unit.
  if (max_nalu_data_size <= 0) return false;

  // The unit runs to the next start code or to the end of the stream.
  int64_t nalu_size_without_start_code = 0;
  int64_t next_start_code_size = 0;
  // For example, in 00 00 01 65 AA 00 00 00 01, the unit is 65 AA (2 bytes). The zero_byte of the
  // next 4-byte start code belongs to that code, not to this unit.
  if (!FindStartCodeInClearRanges(nalu_data, max_nalu_data_size, ranges, &nalu_size_without_start_code,
                                  &next_start_code_size)) {
    // With no later start code, the unit runs to the end of the stream.
    nalu_size_without_start_code = max_nalu_data_size;
  }
  *nalu_size = nalu_size_without_start_code + annexb_start_code_size;
  *start_code_size = annexb_start_code_size;
  return true;
}

H264Parser::Result H264Parser::AdvanceToNextNALU(H264NALU* nalu) {
  int64_t nalu_size_with_start_code = 0;
  int64_t start_code_size = 0;
  if (!LocateNALU(&nalu_size_with_start_code, &start_code_size)) {
    // Dropping the stream makes every later call return kEOStream as well.
    stream_ = nullptr;
    bytes_left_ = 0;
    return kEOStream;
  }

  nalu->data = stream_ + start_code_size;
  nalu->size = nalu_size_with_start_code - start_code_size;
  if (!br_.Initialize(nalu->data, nalu->size)) {
    stream_ = nullptr;
    bytes_left_ = 0;
    return kEOStream;
  }
  // The stream moves past the unit before its header is read, so a unit with a bad header is still
  // consumed.
  stream_ += nalu_size_with_start_code;
  bytes_left_ -= nalu_size_with_start_code;

  // nal_unit_header (H.264 §7.3.1).
  int data = 0;
  if (!br_.ReadBits(1, &data) || data != 0) return kInvalidStream;  // forbidden_zero_bit
  if (!br_.ReadBits(2, &nalu->nal_ref_idc)) return kInvalidStream;
  if (!br_.ReadBits(5, &nalu->nal_unit_type)) return kInvalidStream;

  // The previous-unit range is replaced only when the header is valid.
  previous_nalu_range_.clear();
  previous_nalu_range_.Add(nalu->data, nalu->data + nalu->size);
  return kOk;
}

// Decodes ue(v) (H.264 §9.1): n leading zeros, a 1, then n bits, giving 2^n - 1 plus those bits.
// For example, 00111 has n = 2 and suffix 3, so the value is 6.
H264Parser::Result H264Parser::ReadUE(int* val) {
  // Count the leading zeros, at most 31 for a value that fits 32 bits.
  int num_bits = -1;
  int bit = 0;
  do {
    if (!br_.ReadBits(1, &bit)) return kInvalidStream;
    ++num_bits;
  } while (bit == 0 && num_bits < 32);
  // Failure if the data ran out before a 1, or if 32 zeros were read.
  if (bit == 0 || num_bits > 31) return kInvalidStream;

  int rest = 0;
  if (num_bits == 31) {
    // Only 2^31 - 1 is representable: the 31 suffix bits must be 0.
    if (!br_.ReadBits(31, &rest) || rest != 0) return kInvalidStream;
    *val = 0x7fffffff;
    return kOk;
  }
  *val = (1 << num_bits) - 1;
  if (num_bits > 0) {
    if (!br_.ReadBits(num_bits, &rest)) return kInvalidStream;
    *val += rest;
  }
  return kOk;
}

H264Parser::Result H264Parser::ReadSE(int* val) {
  int ue = 0;
  const Result result = ReadUE(&ue);
  if (result != kOk) return result;
  // 1, 2, 3, 4 ... map to 1, -1, 2, -2 ... (H.264 §9.1.1).
  *val = (ue % 2 == 1) ? ue / 2 + 1 : -(ue / 2);
  return kOk;
}

H264Parser::Result H264Parser::ParseSliceHeaderSimple(const H264NALU& nalu, H264SliceHeader* shdr) {
  if (!br_.Initialize(stream_, bytes_left_)) return kEOStream;

  *shdr = H264SliceHeader();
  shdr->idr_pic_flag = (nalu.nal_unit_type == H264NALU::kIDRSlice);
  shdr->nal_ref_idc = nalu.nal_ref_idc;
  shdr->nalu_data = nalu.data;
  shdr->nalu_size = nalu.size;

  if (ReadUE(&shdr->first_mb_in_slice) != kOk) return kInvalidStream;
  if (ReadUE(&shdr->slice_type) != kOk) return kInvalidStream;
  // slice_type is 0 to 9 (H.264 Table 7-6).
  if (shdr->slice_type > 9) return kInvalidStream;
  return kOk;
}

// Uses a fresh parser, so no encrypted ranges apply. Units are appended to *nalus without clearing
// it first. On an invalid header it returns false, and the units found so far stay in *nalus.
bool H264Parser::ParseNALUs(const uint8_t* stream, int64_t stream_size, std::vector<H264NALU>* nalus) {
  H264Parser parser;
  parser.SetStream(stream, stream_size);
  while (true) {
    H264NALU nalu;
    const Result result = parser.AdvanceToNextNALU(&nalu);
    if (result == kEOStream) return true;
    if (result != kOk) return false;
    nalus->push_back(nalu);
  }
}

}  // namespace media
