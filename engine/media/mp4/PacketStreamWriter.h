// Writes the repaired picture and sound as one NUT stream (libavformat) into
// a descriptor: the pipe the ffmpeg child reads as "pipe:3". Every packet
// carries its own times, so B-frames keep their display order and the sound
// can be placed where it belongs behind a gap; nothing the size of the clip
// is written to disk before the result itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace media::mp4 {

class PacketStreamWriter {
 public:
  struct VideoSetup {
    bool hevc = false;
    // ProRes: whole frames, each its own; hevc is then not looked at. The
    // sample entry's name tells the profile.
    bool prores = false;
    uint32_t proresTag = 0;
    // avcC/hvcC payload with the frames length-prefixed as stored; empty for
    // Annex B frames that carry their parameter sets in-band.
    std::vector<uint8_t> configRecord;
    int width = 0;
    int height = 0;
    // One tick: tickNum / tickDen seconds (one frame period).
    int tickNum = 1;
    int tickDen = 25;
  };
  // kCoded: frames of the codec named by codecId (MP3, AC-3, E-AC-3, Opus, ALAC).
  enum class SoundFormat { kNone, kAac, kPcm, kCoded };
  struct AudioSetup {
    SoundFormat format = SoundFormat::kNone;
    std::vector<uint8_t> aacConfig;  // AudioSpecificConfig
    int sampleRate = 0;
    int channels = 0;
    // PCM as the track stores it: 8 (signed when big-endian, as QuickTime
    // 'twos'), 16, 24 or 32 bits.
    int bitsPerSample = 0;
    bool bigEndian = false;
    // kCoded: the libavcodec codec id, the rate it decodes at (sampleRate is
    // then the unit of the times only) and its decoder set-up.
    int codecId = 0;
    int codecRate = 0;
    std::vector<uint8_t> extradata;
  };

  // Whether the stream can carry sound of a libavcodec codec: its reader
  // cannot tell E-AC-3 from AC-3, and knows no ALAC.
  static bool CarriesCodec(int codecId);

  PacketStreamWriter() = default;
  ~PacketStreamWriter();
  PacketStreamWriter(const PacketStreamWriter&) = delete;
  PacketStreamWriter& operator=(const PacketStreamWriter&) = delete;

  // fd stays the caller's. The writer's thread must block SIGPIPE (see
  // PipeSignalGuard): a reader that goes away shows as a failed write.
  bool open(int fd, const VideoSetup& video, const AudioSetup& audio);
  // Packets come in playing order (each stream's decode times rising).
  // Ticks of the video setup.
  bool writeVideo(const uint8_t* frame, size_t size, int64_t decodeTick, int64_t presentationTick, bool key);
  // Times in samples of the audio setup's rate.
  bool writeAudio(const uint8_t* data, size_t size, int64_t startSample, int64_t samples);
  // Ends the stream.
  bool finish();
  // The reader closed its end (ffmpeg ended, or has read all it wanted).
  bool readerGone() const { return readerGone_; }

 private:
  static int writeBytes(void* opaque, uint8_t* data, int size);
  bool writePacket(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t pts, int64_t duration, bool key);
  void release();

  int fd_ = -1;
  bool failed_ = false;
  bool readerGone_ = false;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVPacket* packet_ = nullptr;
  int audioStream_ = -1;
  std::vector<std::pair<int, int>> givenUnits_;  // per stream, the units times come in
};

// Blocks SIGPIPE in the current thread for its lifetime, and takes back a
// SIGPIPE that a write to a closed pipe raised meanwhile, so the host's
// disposition never sees it.
class PipeSignalGuard {
 public:
  PipeSignalGuard();
  ~PipeSignalGuard();
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

 private:
  bool wasBlocked_ = false;
};

}  // namespace media::mp4
