// Writes a video-only MP4 from frames in decode order with their decode and
// presentation ticks. The stream file handed to ffmpeg for the final mux:
// unlike a raw Annex B stream it carries the frames' display times, so
// B-frames keep their order and ffmpeg need not parse the video again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace media::mp4 {

class VideoTrackWriter {
 public:
  struct Setup {
    bool hevc = false;
    std::vector<uint8_t> configRecord;  // avcC or hvcC payload; the frames stay length-prefixed
    int width = 0;
    int height = 0;
    // One tick per frame: timeScale / frameDuration frames per second, or
    // frameRate when those are 0.
    uint64_t timeScale = 0;
    uint64_t frameDuration = 0;
    double frameRate = 0;
  };

  VideoTrackWriter() = default;
  ~VideoTrackWriter();
  VideoTrackWriter(const VideoTrackWriter&) = delete;
  VideoTrackWriter& operator=(const VideoTrackWriter&) = delete;

  // Creates path, which must not exist yet.
  bool open(const std::string& path, const Setup& setup);
  bool write(const uint8_t* frame, size_t size, int64_t decodeTick, int64_t presentationTick, bool key);
  // Writes the index and closes the file; false when any byte failed.
  bool finish();

 private:
  static int writeBytes(void* opaque, uint8_t* data, int size);
  static int64_t seekTo(void* opaque, int64_t offset, int whence);
  void release();

  int fd_ = -1;
  bool failed_ = false;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t tickNum_ = 1;  // one tick in seconds: tickNum_ / tickDen_
  int64_t tickDen_ = 25;
};

}  // namespace media::mp4
