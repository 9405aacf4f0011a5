/*
 * Opens a finished file through libavformat and reports how many frames its first video and first
 * sound track list in the index. No packets are read; the counts are the streams' nb_frames as the
 * demuxer fills them.
 */
#include "mp4/ResultFrameCounts.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace media::mp4 {

bool CountResultFrames(const std::string& path, int64_t* videoFrames, int64_t* audioFrames) {
  *videoFrames = *audioFrames = 0;
  AVFormatContext* context = nullptr;
  // Only the index is read; the mov reader counts its samples.
  if (avformat_open_input(&context, ("file:" + path).c_str(), nullptr, nullptr) != 0) return false;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    // A track of a kind that counts 0 lets a later track of the same kind supply the number;
    // otherwise the first one wins.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && *videoFrames == 0) *videoFrames = stream->nb_frames;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && *audioFrames == 0) *audioFrames = stream->nb_frames;
  }
  avformat_close_input(&context);
  return true;
}

}  // namespace media::mp4
