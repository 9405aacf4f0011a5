/*
 * Times the damaged file's telemetry samples by where they lie among the video frames, then copies
 * each timed sample into a new MOV file with one data track. TelemetrySlots decides every sample's
 * time, or leaves it out, from file offsets alone. ExportTelemetryTrack then drives
 * DataTrackWriter in a fixed order: setTimeScale, open, one write per kept sample, then finish.
 * Any early return destroys the writer, which removes the partly written file, so only a finished
 * file stays on disk.
 */
#include "mp4/TelemetryTrackExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "InputFile.h"
#include "mp4/CustomIoMuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace media::mp4 {

namespace {

// Size in bytes of the buffer the muxer writes through before the bytes reach writeBytes.
constexpr int kIoBufferSize = 1 << 16;
// Telemetry samples are kilobytes; a larger "sample" is not one.
constexpr uint32_t kMaxTelemetrySample = 16u << 20;

// Prefers the stored frame duration over the frame rate: duration 1001 at scale 30000 gives about
// 0.0334 s. It is 0 when neither is known, and TelemetrySlots then leaves every sample out.
double secondsPerVideoFrame(const Mp4RepairConfig& config) {
  if (config.videoTimeScale != 0 && config.videoFrameDuration != 0)
    return static_cast<double>(config.videoFrameDuration) / static_cast<double>(config.videoTimeScale);
  return config.frameRate > 0 ? 1.0 / config.frameRate : 0;
}

// One data track written through a descriptor of our own, so that the file
// is created exclusively like every other stream file.
class DataTrackWriter {
 public:
  ~DataTrackWriter() { release(); }

  // Any failure returns false and leaves the cleanup to release(). created_ is set only after
  // O_EXCL has created the file, so a path that already existed is never unlinked.
  bool open(const std::string& path, const Mp4RepairConfig& config) {
    if (avformat_alloc_output_context2(&format_, nullptr, "mov", nullptr) < 0 || !format_) return false;
    AVStream* stream = avformat_new_stream(format_, nullptr);
    packet_ = av_packet_alloc();
    if (!stream || !packet_) return false;
    stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    stream->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
    stream->codecpar->codec_tag = MKTAG('g', 'p', 'm', 'd');
    // The muxer may choose another time base when the header is written, so write() rescales to
    // whatever streams[0] holds afterwards.
    stream->time_base = AVRational{1, static_cast<int>(config.telemetryTimeScale)};
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    created_ = path;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &DataTrackWriter::writeBytes,
                             &DataTrackWriter::seekTo);
    if (!io_) {
      av_free(buffer);
      return false;
    }
    format_->pb = io_;
    // Marks pb as supplied by the caller rather than opened by libavformat.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return avformat_write_header(format_, nullptr) >= 0;
  }

  // The packet only borrows the sample's bytes, and data is cleared again afterwards so that no
  // unref frees them. A data track has no reordering, so pts equals dts. failed_ also catches an
  // I/O error that buffering hid from av_write_frame.
  bool write(const std::vector<uint8_t>& sample, int64_t pts, int64_t duration) {
    av_packet_unref(packet_);
    packet_->data = const_cast<uint8_t*>(sample.data());
    packet_->size = static_cast<int>(sample.size());
    packet_->stream_index = 0;
    packet_->flags = AV_PKT_FLAG_KEY;
    packet_->pts = packet_->dts = av_rescale_q(pts, AVRational{1, timeScale()}, format_->streams[0]->time_base);
    packet_->duration = av_rescale_q(duration, AVRational{1, timeScale()}, format_->streams[0]->time_base);
    const int result = av_write_frame(format_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    return result >= 0 && !failed_;
  }

  // The trailer may seek back through seekTo. The file stops counting as created only when the
  // trailer, the flush, the I/O and the close all succeeded. Otherwise release() unlinks it.
  bool finish() {
    const bool trailer = av_write_trailer(format_) >= 0;
    avio_flush(io_);
    const bool written = trailer && !failed_ && io_->error == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (written && closed) created_.clear();
    release();
    return written && closed;
  }

  void setTimeScale(int scale) { timeScale_ = scale; }

 private:
  int timeScale() const { return timeScale_; }

  // Loops over short writes and retries on EINTR. A write of zero or an error sets failed_ and
  // ends the call.
  static int writeBytes(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<DataTrackWriter*>(opaque);
    int left = size;
    while (left > 0) {
      const ssize_t written = ::write(self->fd_, data, static_cast<size_t>(left));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        self->failed_ = true;
        return AVERROR(EIO);
      }
      data += written;
      left -= static_cast<int>(written);
    }
    return size;
  }

  // AVSEEK_SIZE is answered with the file's current size. The AVSEEK_FORCE bit is stripped before
  // lseek sees whence.
  static int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<DataTrackWriter*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat info {};
      return fstat(self->fd_, &info) == 0 ? info.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  // A file left unfinished is removed: only a complete one reaches ffmpeg.
  void release() {
    // Runs from both finish() and the destructor. The second run finds fd_ at -1 and created_
    // empty, so it neither closes nor unlinks anything again.
    FreeCustomIoMuxer(&format_, &io_, &packet_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!created_.empty()) ::unlink(created_.c_str());
    created_.clear();
  }

  int fd_ = -1;
  bool failed_ = false;
  // Used for the ticks given to write() until setTimeScale changes it.
  int timeScale_ = 1000;
  std::string created_;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace

// The before counter only rises, so telemetry and videoFrames must both be in rising offset order.
// Example with a period of 1 s at 25 frames a second: 48 frames in front gives 1.92 s, and
// (1.92-1)/1+0.1 floors to slot 1. 47 frames gives 0.98, which floors to slot 0.
std::vector<int64_t> TelemetrySlots(const std::vector<FrameInfo>& telemetry, const std::vector<FrameInfo>& videoFrames,
                                    uint32_t videoLimit, const Mp4RepairConfig& config) {
  std::vector<int64_t> slots(telemetry.size(), -1);
  const double frameSeconds = secondsPerVideoFrame(config);
  if (config.telemetryTimeScale == 0 || config.telemetrySampleDuration == 0 || frameSeconds <= 0) return slots;
  const double period = static_cast<double>(config.telemetrySampleDuration) / config.telemetryTimeScale;
  const size_t kept = std::min<size_t>(videoLimit, videoFrames.size());
  const double videoEnd = static_cast<double>(kept) * frameSeconds;
  int64_t previous = -1;
  size_t before = 0;  // video frames in front of the current sample
  for (size_t i = 0; i < telemetry.size(); ++i) {
    while (before < kept && videoFrames[before].offset < telemetry[i].offset) ++before;
    const double videoSeconds = static_cast<double>(before) * frameSeconds;
    // A tenth of a period of slack: cameras write the sample a few frames late.
    const int64_t slot =
        std::max<int64_t>({static_cast<int64_t>(std::floor((videoSeconds - period) / period + 0.1)), previous + 1, 0});
    // A skipped sample keeps -1 and does not advance previous, so the next sample can still take
    // this slot.
    if (static_cast<double>(slot) * period >= videoEnd) continue;  // no picture left to go with it
    // Slot number times the sample duration gives the start in telemetry ticks.
    slots[i] = slot * config.telemetrySampleDuration;
    previous = slot;
  }
  return slots;
}

int ExportTelemetryTrack(const std::string& damagedPath, const std::vector<FrameInfo>& telemetry,
                         const std::vector<FrameInfo>& videoFrames, uint32_t videoLimit, const Mp4RepairConfig& config,
                         const std::string& outputPath) {
  // The time scale must fit the int that the stream's time base holds.
  if (config.telemetryEntry.empty() || telemetry.empty() || config.telemetryTimeScale == 0 ||
      config.telemetryTimeScale > INT32_MAX)
    return -1;
  const std::vector<int64_t> slots = TelemetrySlots(telemetry, videoFrames, videoLimit, config);
  // Gives up before any output is created when no sample has a slot.
  if (std::all_of(slots.begin(), slots.end(), [](int64_t slot) { return slot < 0; })) return -1;
  util::InputFile file;
  if (!file.open(damagedPath)) return -2;
  DataTrackWriter writer;
  // Has to come before open, which writes nothing timed, and before the first write, which
  // rescales from this scale.
  writer.setTimeScale(static_cast<int>(config.telemetryTimeScale));
  if (!writer.open(outputPath, config)) return -3;
  std::vector<uint8_t> sample;
  for (size_t i = 0; i < telemetry.size(); ++i) {
    // Oversized samples are skipped without failing the export, and their slots stay unused.
    if (slots[i] < 0 || telemetry[i].size > kMaxTelemetrySample) continue;
    sample.resize(telemetry[i].size);
    if (!file.readExactly(static_cast<int64_t>(telemetry[i].offset), sample.data(), sample.size())) return -2;
    if (!writer.write(sample, slots[i], config.telemetrySampleDuration)) return -3;
  }
  return writer.finish() ? 0 : -3;
}

}  // namespace media::mp4
