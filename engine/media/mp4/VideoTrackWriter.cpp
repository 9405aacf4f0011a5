/*
 * Muxes one H.264 or HEVC track into a new MP4 file through libavformat, while every byte reaches
 * the disk through this class's own descriptor. open() builds the format context and stream from
 * the Setup, creates the file, installs writeBytes and seekTo as the custom I/O callbacks and
 * writes the header. write() then hands each frame over as a packet in the caller's order, and
 * finish() writes the trailer and closes the file. failed_ is set inside the write callback, so a
 * disk error that libavformat only buffers is still reported by write() and finish(). release()
 * tears down whatever part exists, which lets open() and the destructor share it.
 */
#include "mp4/VideoTrackWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace media::mp4 {

namespace {

constexpr int kIoBufferSize = 1 << 18;

}  // namespace

VideoTrackWriter::~VideoTrackWriter() {
  release();
}

// Frees the I/O context before the format context, and clears pb so the format context never
// points at freed memory; each step checks its pointer, so a partly built or empty writer passes
// through unharmed.
void VideoTrackWriter::release() {
  av_packet_free(&packet_);
  if (io_) {
    // The context may have replaced its buffer, so the one it holds now is freed, not the one
    // allocated in open().
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (format_) {
    format_->pb = nullptr;
    avformat_free_context(format_);
    format_ = nullptr;
  }
  stream_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// write() may take fewer bytes than asked, so this loops until all are out. With size 262144 and a
// first write of 100000, left becomes 162144 and the next call starts 100000 bytes further on. An
// EINTR retries; any other error, or a write of zero bytes, sets failed_ and returns AVERROR(EIO).
int VideoTrackWriter::writeBytes(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<VideoTrackWriter*>(opaque);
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

// AVSEEK_SIZE asks for the file's length, taken from fstat. Any other request drops the
// AVSEEK_FORCE bit and passes whence straight to lseek.
int64_t VideoTrackWriter::seekTo(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<VideoTrackWriter*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return fstat(self->fd_, &info) == 0 ? info.st_size : AVERROR(errno);
  }
  const off_t at = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

bool VideoTrackWriter::open(const std::string& path, const Setup& setup) {
  release();
  failed_ = false;
  // Without the avcC or hvcC record as extradata the track cannot be described, so the open is
  // refused.
  if (setup.configRecord.empty()) return false;
  AVRational rate{0, 1};
  // The bounds checks keep the casts to int64_t in range. Example: timeScale 30000 with
  // frameDuration 1001 gives 30000/1001 fps; with both 0 and frameRate 25.0, av_d2q gives 25/1.
  if (setup.timeScale != 0 && setup.frameDuration != 0 && setup.timeScale <= INT64_MAX &&
      setup.frameDuration <= INT64_MAX) {
    // Exact when it fits a 32-bit fraction, the nearest one that does otherwise.
    av_reduce(&rate.num, &rate.den, static_cast<int64_t>(setup.timeScale), static_cast<int64_t>(setup.frameDuration),
              INT32_MAX);
  } else if (setup.frameRate > 0) {
    rate = av_d2q(setup.frameRate, 100000);
  }
  // A rate of zero, for example frameRate 0 together with a zero timeScale, fails here before
  // anything is allocated.
  if (rate.num <= 0 || rate.den <= 0) return false;
  // One tick lasts one frame, the inverse of the rate: at 30000/1001 fps a tick is 1001/30000 s.
  tickNum_ = rate.den;
  tickDen_ = rate.num;

  if (avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr) < 0 || !format_) return false;
  stream_ = avformat_new_stream(format_, nullptr);
  packet_ = av_packet_alloc();
  if (!stream_ || !packet_) return release(), false;
  AVCodecParameters* par = stream_->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = setup.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  // hvc1: the parameter sets travel in the record, as in the sample.
  if (setup.hevc) par->codec_tag = MKTAG('h', 'v', 'c', '1');
  par->width = setup.width;
  par->height = setup.height;
  // The padding bytes past the record are zeroed by av_mallocz; the buffer then belongs to
  // codecpar and is freed along with the format context.
  par->extradata = static_cast<uint8_t*>(av_mallocz(setup.configRecord.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return release(), false;
  std::memcpy(par->extradata, setup.configRecord.data(), setup.configRecord.size());
  par->extradata_size = static_cast<int>(setup.configRecord.size());
  stream_->time_base = AVRational{static_cast<int>(tickNum_), static_cast<int>(tickDen_)};
  stream_->avg_frame_rate = rate;

  // A fresh file only: an existing name is never truncated or reused.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) return release(), false;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return release(), false;
  // write_flag 1 and opaque this let both callbacks reach fd_ and failed_; no read callback is
  // needed.
  io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &VideoTrackWriter::writeBytes,
                           &VideoTrackWriter::seekTo);
  if (!io_) {
    av_free(buffer);
    return release(), false;
  }
  format_->pb = io_;
  // With this flag libavformat leaves pb to the caller, which is why release() frees io_ itself.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_write_header(format_, nullptr) < 0) return release(), false;
  return true;
}

bool VideoTrackWriter::write(const uint8_t* frame, size_t size, int64_t decodeTick, int64_t presentationTick,
                             bool key) {
  if (!format_ || failed_ || size > static_cast<size_t>(INT32_MAX)) return false;
  av_packet_unref(packet_);
  // The muxer copies the bytes out at once; the packet only lends them.
  packet_->data = const_cast<uint8_t*>(frame);
  packet_->size = static_cast<int>(size);
  packet_->stream_index = 0;
  packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
  const AVRational tick{static_cast<int>(tickNum_), static_cast<int>(tickDen_)};
  // avformat_write_header may change the stream's time_base, so ticks are rescaled to it here.
  // With a tick of 1001/30000 s and a time_base of 1/30000, decodeTick 3 becomes dts 3003 and the
  // duration becomes 1001.
  packet_->dts = av_rescale_q(decodeTick, tick, stream_->time_base);
  packet_->pts = av_rescale_q(presentationTick, tick, stream_->time_base);
  packet_->duration = av_rescale_q(1, tick, stream_->time_base);
  // av_write_frame does not reorder packets, so frames must arrive in decode order.
  const int result = av_write_frame(format_, packet_);
  // Detaching the lent bytes keeps the next av_packet_unref away from the caller's memory.
  packet_->data = nullptr;
  packet_->size = 0;
  return result >= 0 && !failed_;
}

// The trailer writes the index. The flush pushes the last buffered bytes through writeBytes, and
// io_->error catches a failure during it. close() is checked because a delayed write error can
// surface there. fd_ is cleared before release() so the descriptor is not closed twice.
bool VideoTrackWriter::finish() {
  if (!format_) return false;
  const bool trailer = av_write_trailer(format_) >= 0;
  avio_flush(io_);
  const bool written = trailer && !failed_ && io_->error == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  release();
  return written && closed;
}

}  // namespace media::mp4
