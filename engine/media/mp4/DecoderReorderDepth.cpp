/*
 * Opens a single-threaded libavcodec H.264 or HEVC decoder with the record as extradata. It
 * optionally sends the first frame as a key packet, then reads has_b_frames as the reorder depth.
 */
#include "mp4/DecoderReorderDepth.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media::mp4 {

int DecoderReorderDepth(bool hevc, const std::vector<uint8_t>& record, const std::vector<uint8_t>& firstFrame) {
  const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (!codec || record.empty()) return -1;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  int depth = -1;
  if (context && packet) {
    context->thread_count = 1;
    // libavcodec wants zeroed padding after extradata, which av_mallocz provides.
    context->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata) {
      std::memcpy(context->extradata, record.data(), record.size());
      context->extradata_size = static_cast<int>(record.size());
    }
    if (context->extradata && avcodec_open2(context, codec, nullptr) == 0) {
      if (!firstFrame.empty() && av_new_packet(packet, static_cast<int>(firstFrame.size())) == 0) {
        std::memcpy(packet->data, firstFrame.data(), firstFrame.size());
        packet->flags = AV_PKT_FLAG_KEY;
        avcodec_send_packet(context, packet);  // what it makes of the frame does not matter
      }
      // The depth is read even when no frame was sent, from the parameter sets alone.
      depth = context->has_b_frames;
    }
  }
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return depth;
}

}  // namespace media::mp4
