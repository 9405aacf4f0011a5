/*
 * Splits an H.265 Annex B stream into NAL units and decodes each unit's two-byte header, using
 * H264Parser's shared locator for the start codes. SetStream must come before AdvanceToNextNALU.
 * Each successful call moves stream_ and bytes_left_ past one unit, so repeated calls walk the
 * buffer in order.
 */
#include "H265Parser.h"

#include "H264Parser.h"

namespace media {

void H265Parser::Reset() {
  stream_ = nullptr;
  bytes_left_ = 0;
  encrypted_ranges_.clear();
}

void H265Parser::SetStream(const uint8_t* stream, int64_t stream_size) {
  stream_ = stream;
  // A null stream or a non-positive size leaves zero bytes, so the next AdvanceToNextNALU returns
  // kEOStream.
  bytes_left_ = (stream && stream_size > 0) ? stream_size : 0;
}

bool H265Parser::LocateNALU(int64_t* nalu_size, int64_t* start_code_size) {
  // H.265 Annex B start codes follow the H.264 rules.
  return H264Parser::LocateNALUIn(stream_, bytes_left_, encrypted_ranges_, nalu_size, start_code_size);
}

H265Parser::Result H265Parser::AdvanceToNextNALU(H265NALU* nalu) {
  int64_t nalu_size_with_start_code = 0;
  int64_t start_code_size = 0;
  if (!LocateNALU(&nalu_size_with_start_code, &start_code_size)) return kEOStream;

  nalu->data = stream_ + start_code_size;
  nalu->size = nalu_size_with_start_code - start_code_size;
  if (!br_.Initialize(nalu->data, nalu->size)) return kEOStream;
  // The stream advances before the header is checked, so a unit whose header is refused is already
  // passed over on the next call.
  stream_ += nalu_size_with_start_code;
  bytes_left_ -= nalu_size_with_start_code;

  // nal_unit_header (H.265 §7.3.1.2). A nuh_temporal_id_plus1 of 0 is not rejected.
  int data = 0;
  if (!br_.ReadBits(1, &data) || data != 0) return kInvalidStream;  // forbidden_zero_bit
  if (!br_.ReadBits(6, &nalu->nal_unit_type)) return kInvalidStream;
  if (!br_.ReadBits(6, &nalu->nuh_layer_id)) return kInvalidStream;
  if (!br_.ReadBits(3, &nalu->nuh_temporal_id_plus1)) return kInvalidStream;
  return kOk;
}

}  // namespace media
