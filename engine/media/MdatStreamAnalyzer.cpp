#include "MdatStreamAnalyzer.h"

#include <neaacdec.h>

#include "BigEndian.h"

namespace media {

namespace {

// Largest plausible unit of each kind: a slice of a 4K picture stays well
// below these, a run of garbage read as a length rarely does.
constexpr uint32_t kMaxNonIdrSlice = 2 * 1024 * 1024;
constexpr uint32_t kMaxIdrSlice = 4 * 1024 * 1024;
constexpr uint32_t kMaxOtherUnit = 1024 * 1024;

}  // namespace

MdatStreamAnalyzer::MdatStreamAnalyzer() : aacConfig_{0x11, 0x90} {}  // AAC LC, 48 kHz, stereo

MdatStreamAnalyzer::~MdatStreamAnalyzer() {
  closeDecoder();
}

// The NAL header bytes are read straight from the buffer: emulation
// prevention (00 00 03) cannot occur within the first two bytes of a unit.
uint32_t MdatStreamAnalyzer::ReadNalLength(const uint8_t* data, int lengthSize) {
  if (lengthSize == 1) return data[0];
  if (lengthSize == 2) return util::ReadBe16(data);
  return util::ReadBe32(data);
}

int MdatStreamAnalyzer::anlyzeAVCFrame(const uint8_t* data, int64_t available, H264NALU* nalu) {
  if (available < lengthSize_) return kNeedMoreData;
  const uint32_t length = ReadNalLength(data, lengthSize_);
  if (length == 0) return kInvalid;
  if (available == lengthSize_) return kNeedMoreData;
  const uint8_t header = data[lengthSize_];
  if (header & 0x80) return kInvalid;  // forbidden_zero_bit (ITU-T H.264 §7.3.1)
  nalu->data = data + lengthSize_;
  nalu->size = length;
  nalu->nal_ref_idc = (header >> 5) & 3;
  nalu->nal_unit_type = header & 0x1F;
  const int type = nalu->nal_unit_type;
  if (type > 20 && type < 24) return kInvalid;
  uint32_t limit = kMaxOtherUnit;
  if (type >= 1 && type <= 4) limit = kMaxNonIdrSlice;
  if (type == 5) limit = kMaxIdrSlice;
  return length < limit ? kAccepted : kInvalid;
}

int MdatStreamAnalyzer::analyzeHEVCFrame(const uint8_t* data, int64_t available, H265NALU* nalu) {
  if (available < lengthSize_) return kNeedMoreData;
  const uint32_t length = ReadNalLength(data, lengthSize_);
  if (length == 0) return kInvalid;
  if (available == lengthSize_) return kNeedMoreData;
  // nal_unit_header (ITU-T H.265 §7.3.1.2): forbidden bit, type (6), layer (6), temporal id + 1 (3)
  const uint8_t first = data[lengthSize_];
  if (first & 0x80) return kInvalid;
  nalu->data = data + lengthSize_;
  nalu->nal_unit_type = (first >> 1) & 0x3F;
  if (available < lengthSize_ + 2) return kInvalid;
  const uint8_t second = data[lengthSize_ + 1];
  nalu->nuh_layer_id = ((first & 1) << 5) | (second >> 3);
  nalu->nuh_temporal_id_plus1 = second & 7;
  nalu->size = length;
  return kAccepted;
}

bool MdatStreamAnalyzer::setAACRawDecoderData(const std::vector<uint8_t>& config) {
  if (config.empty()) return false;
  aacConfig_ = config;
  closeDecoder();
  return true;
}

void MdatStreamAnalyzer::closeDecoder() {
  if (decoder_) NeAACDecClose(static_cast<NeAACDecHandle>(decoder_));
  decoder_ = nullptr;
}

int MdatStreamAnalyzer::openDecoder() {
  NeAACDecHandle decoder = NeAACDecOpen();
  if (!decoder) return kDecoderError;
  decoder_ = decoder;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
  config->defObjectType = LC;
  config->outputFormat = FAAD_FMT_16BIT;
  config->downMatrix = 0;
  config->useOldADTSFormat = 0;
  NeAACDecSetConfiguration(decoder, config);
  unsigned long sampleRate = 0;
  unsigned char channels = 0;
  if (NeAACDecInit2(decoder, aacConfig_.data(), static_cast<unsigned long>(aacConfig_.size()), &sampleRate, &channels) <
      0) {
    closeDecoder();
    return kSetupRefused;
  }
  return kDecoded;
}

int MdatStreamAnalyzer::decodeOne(const uint8_t* data, int64_t available, uint64_t* consumed) {
  NeAACDecFrameInfo info{};
  const unsigned long size = available > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<unsigned long>(available);
  NeAACDecDecode(static_cast<NeAACDecHandle>(decoder_), &info, const_cast<uint8_t*>(data), size);
  *consumed = info.bytesconsumed;
  return info.error ? kDecoderError : kDecoded;
}

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing builds only: a stand-in for the decoder, so that a try costs no
// decoder set-up (FAAD builds its tables anew each time, which held the
// separator's fuzzer to a few dozen inputs a second). A raw frame opens with
// a single or pair channel element (ISO/IEC 14496-3 4.4.2.1, id_syn_ele 0 or
// 1); its length is read from the next two bytes. Acceptance and refusal both
// stay within the fuzzer's reach; FAAD itself is not this engine's to fuzz.
int MdatStreamAnalyzer::analyzeAACFrame(const uint8_t* data, int64_t available, uint64_t* consumed) {
  if (!consumed) return kDecoderError;
  *consumed = 0;
  if (!data || available < 3 || (data[0] >> 5) > 1) return kDecoderError;
  const uint64_t length = 6 + ((static_cast<uint64_t>(data[1]) << 8 | data[2]) % 1536);
  if (length > static_cast<uint64_t>(available)) return kDecoderError;
  *consumed = length;
  return kDecoded;
}
#else
// Setting a decoder up costs more than decoding a frame, and a scan checks
// tens of thousands of frames. So a decoder that has just decoded a frame is
// kept for the next check; only a freshly set-up decoder judges a refusal
// (one that has decoded before may refuse what a fresh one takes, say a
// change of channel elements), and after any refusal the next check starts
// afresh, so a broken frame leaves nothing behind.
int MdatStreamAnalyzer::analyzeAACFrame(const uint8_t* data, int64_t available, uint64_t* consumed) {
  if (!consumed) return kDecoderError;
  *consumed = 0;
  if (!data || available <= 0) return kDecoderError;
  if (decoder_) {
    if (decodeOne(data, available, consumed) == kDecoded) return kDecoded;
    closeDecoder();
    *consumed = 0;
  }
  if (const int opened = openDecoder(); opened != kDecoded) return opened;
  const int verdict = decodeOne(data, available, consumed);
  if (verdict != kDecoded) closeDecoder();
  return verdict;
}
#endif

}  // namespace media
