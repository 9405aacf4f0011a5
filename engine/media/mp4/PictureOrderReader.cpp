#include "mp4/PictureOrderReader.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media::mp4 {

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
// libavcodec's H.264 parser reads at most this much of a slice for its
// header (reference marking included); the H.265 header is shorter.
constexpr size_t kSliceHeaderBytes = 1024;

void appendUnit(std::vector<uint8_t>* out, const uint8_t* unit, size_t size) {
  out->insert(out->end(), kStartCode, kStartCode + sizeof kStartCode);
  out->insert(out->end(), unit, unit + size);
}

}  // namespace

PictureOrderReader::PictureOrderReader(bool hevc, int lengthSize,
                                       const std::vector<std::vector<uint8_t>>& parameterSets)
    : hevc_(hevc), lengthSize_(lengthSize) {
  for (const auto& unit : parameterSets) appendUnit(&pending_, unit.data(), unit.size());
  const AVCodecID id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  parser_ = av_parser_init(id);
  const AVCodec* codec = avcodec_find_decoder(id);
  codec_ = avcodec_alloc_context3(codec);
  // Each call hands over one whole frame: no need to look for frame ends.
  if (parser_) parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

PictureOrderReader::~PictureOrderReader() {
  if (parser_) av_parser_close(parser_);
  avcodec_free_context(&codec_);
}

bool PictureOrderReader::isPictureUnit(uint8_t headerByte) const {
  if (hevc_) return ((headerByte >> 1) & 0x3F) <= 31;
  const int type = headerByte & 0x1F;
  return type >= 1 && type <= 5;
}

bool PictureOrderReader::isResetUnit(uint8_t headerByte) const {
  if (hevc_) {
    const int type = (headerByte >> 1) & 0x3F;
    return type >= 16 && type <= 20;  // BLA and IDR; a CRA keeps counting
  }
  return (headerByte & 0x1F) == 5;
}

bool PictureOrderReader::isKeyUnit(uint8_t headerByte) const {
  if (hevc_) {
    const int type = (headerByte >> 1) & 0x3F;
    return type >= 16 && type <= 23;
  }
  return (headerByte & 0x1F) == 5;
}

PictureOrder PictureOrderReader::read(const uint8_t* head, size_t size) {
  PictureOrder order;
  if (!parser_ || !codec_ || lengthSize_ < 1 || lengthSize_ > 4) return order;
  annexB_ = pending_;
  // Units up to and with the first picture unit, that one cut to its header.
  size_t at = 0;
  bool picture = false;
  while (!picture && at + static_cast<size_t>(lengthSize_) < size) {
    uint64_t length = 0;
    for (int i = 0; i < lengthSize_; ++i) length = (length << 8) | head[at + i];
    at += static_cast<size_t>(lengthSize_);
    if (length == 0) return order;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(length, size - at));
    picture = isPictureUnit(head[at]);
    if (picture) {
      order.resets = isResetUnit(head[at]);
      order.key = isKeyUnit(head[at]);
      appendUnit(&annexB_, head + at, std::min(available, kSliceHeaderBytes));
    } else {
      appendUnit(&annexB_, head + at, available);
    }
    at += available;
  }
  if (!picture) return order;
  pending_.clear();

  uint8_t* out = nullptr;
  int outSize = 0;
  // The parser reads ahead by its padding.
  annexB_.resize(annexB_.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  parser_->output_picture_number = INT_MIN;
  av_parser_parse2(parser_, codec_, &out, &outSize, annexB_.data(),
                   static_cast<int>(annexB_.size() - AV_INPUT_BUFFER_PADDING_SIZE), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (parser_->output_picture_number != INT_MIN) order.count = parser_->output_picture_number;
  return order;
}

}  // namespace media::mp4
