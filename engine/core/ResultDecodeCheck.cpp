#include "ResultDecodeCheck.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kq {

namespace {

// About 24 pictures of 1080p, a few tenths of a second on one thread; a 4K
// file gets a quarter as many, a small one stops at its seconds.
constexpr int64_t kPixelBudget = 1920LL * 1080 * 24;
constexpr int kMinPackets = 8;
constexpr int kMaxPackets = 300;
// Pictures before the first key frame need pictures the file no longer has
// (a repair that lost the file's head); they say nothing about the sample.
// Past this many packets without one, every packet counts.
constexpr int kMaxLeadIn = 300;
// Fewer pictures than this say nothing about the sample either way.
constexpr int kMinFramesForVerdict = 5;

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;

FormatPtr OpenInput(const std::string& utf8Path) {
  AVFormatContext* raw = nullptr;
  // "file:" keeps a name with a colon from being read as a protocol.
  if (avformat_open_input(&raw, ("file:" + utf8Path).c_str(), nullptr, nullptr) != 0) return nullptr;
  return FormatPtr(raw);
}

// The video stream to judge; some containers only name their streams once
// packets were read, so the stream info is looked for only when needed.
int FindVideoStream(AVFormatContext* format) {
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0 && format->streams[index]->codecpar->codec_id != AV_CODEC_ID_NONE) return index;
  if (avformat_find_stream_info(format, nullptr) < 0) return -1;
  index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0 || format->streams[index]->codecpar->codec_id == AV_CODEC_ID_NONE) return -1;
  return index;
}

CodecPtr OpenDecoder(const AVCodecParameters* parameters) {
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) return nullptr;
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0) return nullptr;
  // One thread: errors come back with the packet that caused them, and the
  // check leaves the second core to the repair around it.
  decoder->thread_count = 1;
  // Without this most decoders log a bad slice and go on; the log is off.
  decoder->err_recognition |= AV_EF_EXPLODE;
  // The loop filter never finds an error, it only costs time.
  decoder->skip_loop_filter = AVDISCARD_ALL;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}

int PacketLimit(const AVCodecContext* decoder) {
  const int64_t pixels = static_cast<int64_t>(decoder->width) * decoder->height;
  if (pixels <= 0) return kPixelBudget / (1920 * 1080);
  return static_cast<int>(std::clamp<int64_t>(kPixelBudget / pixels, kMinPackets, kMaxPackets));
}

bool FrameHasErrors(const AVFrame* frame) {
  return frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

}  // namespace

DecodeHealth CheckDecoding(const std::string& utf8Path, double seconds) {
  DecodeHealth health;
  if (seconds <= 0) return health;
  FormatPtr format = OpenInput(utf8Path);
  if (!format) return health;
  const int stream = FindVideoStream(format.get());
  if (stream < 0) return health;
  const AVStream* video = format->streams[stream];
  health.hasVideo = true;
  if (!avcodec_find_decoder(video->codecpar->codec_id)) {
    health.noDecoder = true;
    return health;
  }
  CodecPtr decoder = OpenDecoder(video->codecpar);
  if (!decoder) {
    health.setUpRefused = true;
    return health;
  }

  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!packet || !frame) return health;

  const auto drain = [&] {
    for (;;) {
      const int got = avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) {
        ++health.framesBad;
        return;
      }
      if (FrameHasErrors(frame.get()))
        ++health.framesBad;
      else
        ++health.picturesDecoded;
      av_frame_unref(frame.get());
    }
  };

  int64_t first = AV_NOPTS_VALUE;
  int leadIn = 0;
  for (;;) {
    if (health.framesTried >= PacketLimit(decoder.get())) break;
    if (av_read_frame(format.get(), packet.get()) < 0) {
      health.reachedEnd = true;
      break;
    }
    if (packet->stream_index == stream) ++health.videoPackets;
    const bool skip = packet->stream_index != stream ||
                      (health.framesTried == 0 && !(packet->flags & AV_PKT_FLAG_KEY) && leadIn++ < kMaxLeadIn);
    if (skip) {
      av_packet_unref(packet.get());
      continue;
    }
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (time != AV_NOPTS_VALUE) {
      if (first == AV_NOPTS_VALUE) first = time;
      if (static_cast<double>(time - first) * av_q2d(video->time_base) >= seconds) {
        av_packet_unref(packet.get());
        break;
      }
    }
    ++health.framesTried;
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) ++health.framesBad;
    drain();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  health.framesBad = std::min(health.framesBad, health.framesTried);
  return health;
}

HoldsVideo FindVideo(const std::string& utf8Path) {
  FormatPtr format = OpenInput(utf8Path);
  if (!format) return HoldsVideo::kUnknown;
  if (FindVideoStream(format.get()) >= 0) return HoldsVideo::kYes;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_UNKNOWN) return HoldsVideo::kNo;
  return HoldsVideo::kUnknown;
}

bool SampleLooksWrong(const DecodeHealth& health) {
  if (health.framesTried < kMinFramesForVerdict) return false;
  // A fitting sample leaves a picture or two broken by the damage itself; a
  // wrong one breaks nearly all. Half keeps a wide margin to both.
  return health.framesBad * 2 > health.framesTried;
}

}  // namespace kq
