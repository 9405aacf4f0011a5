/*
 * Opens a file with libavformat, takes the first stream of the requested media type, and copies
 * its codec name, extradata, picture or audio parameters and the position, size, key flag and pts
 * of each of its packets. SampleBytes then cuts one such sample out of the whole file's bytes.
 */
#include "support/MediaTracks.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace testing_support {

namespace {

MediaTrack readTrack(const std::string& path, AVMediaType type) {
  MediaTrack track;
  AVFormatContext* context = nullptr;
  // The "file:" prefix makes libavformat treat the path as a local file even if it contains a
  // colon. When opening fails, the track is returned with found still false.
  if (avformat_open_input(&context, ("file:" + path).c_str(), nullptr, nullptr) != 0) return track;
  int index = -1;
  // Only the first stream of the requested type is used; later ones are ignored.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (context->streams[i]->codecpar->codec_type == type) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index >= 0) {
    const AVCodecParameters* par = context->streams[index]->codecpar;
    track.found = true;
    track.codec = avcodec_get_name(par->codec_id);
    if (par->extradata) track.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    track.width = par->width;
    track.height = par->height;
    track.sampleRate = par->sample_rate;
    track.channels = par->ch_layout.nb_channels;
    AVPacket* packet = av_packet_alloc();
    // Every packet of the file is read, and each is unreferenced so the one packet can be reused.
    // Packets of other streams are skipped.
    while (av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == index) {
        track.samples.push_back({packet->pos, packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0, packet->pts});
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&context);
  return track;
}

}  // namespace

MediaTrack ReadVideoTrack(const std::string& path) {
  return readTrack(path, AVMEDIA_TYPE_VIDEO);
}
MediaTrack ReadAudioTrack(const std::string& path) {
  return readTrack(path, AVMEDIA_TYPE_AUDIO);
}

std::vector<uint8_t> SampleBytes(const std::vector<uint8_t>& file, const TrackSample& sample) {
  // The bound is checked as size > file.size() - pos, not pos + size, so the sum cannot overflow.
  // For example, pos 100 and size 50 in a 120-byte file gives 50 > 20, so the result is empty.
  if (sample.pos < 0 || sample.size < 0 || static_cast<uint64_t>(sample.pos) > file.size() ||
      static_cast<uint64_t>(sample.size) > file.size() - static_cast<uint64_t>(sample.pos)) {
    return {};
  }
  return std::vector<uint8_t>(file.begin() + sample.pos, file.begin() + sample.pos + sample.size);
}

}  // namespace testing_support
