// Frees what a libavformat muxer over caller-provided I/O holds: the
// packet, the I/O context with its buffer, the format context (which does
// not own that I/O).
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace media::mp4 {

inline void FreeCustomIoMuxer(AVFormatContext** format, AVIOContext** io, AVPacket** packet) {
  av_packet_free(packet);
  if (*io) {
    av_freep(&(*io)->buffer);
    avio_context_free(io);
  }
  if (*format) {
    (*format)->pb = nullptr;
    avformat_free_context(*format);
    *format = nullptr;
  }
}

}  // namespace media::mp4
