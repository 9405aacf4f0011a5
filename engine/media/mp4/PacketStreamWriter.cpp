/*
 * Builds a libavformat NUT muxer with one video stream and at most one sound stream, whose output
 * goes through a write callback to the caller's descriptor. open sets up the streams, records per
 * stream the time units callers will use, and writes the header. writeVideo and writeAudio lend
 * packet bytes to writePacket, which rescales their times into the units the header settled on. A
 * failed write sets flags that later writes and finish check, and finish writes the trailer and
 * frees the muxer. PipeSignalGuard keeps SIGPIPE from the host while such writes run.
 */
#include "mp4/PacketStreamWriter.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "mp4/CustomIoMuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace media::mp4 {

namespace {

// 262,144 bytes of AVIO buffer.
constexpr int kIoBufferSize = 1 << 18;

// 8-bit big-endian sound is read as signed and 8-bit little-endian as unsigned; any width other
// than 8, 16, 24 or 32 gives AV_CODEC_ID_NONE, which open rejects.
AVCodecID pcmCodec(int bits, bool bigEndian) {
  switch (bits) {
    case 8:
      return bigEndian ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    case 16:
      return bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    case 24:
      return bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    case 32:
      return bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    default:
      return AV_CODEC_ID_NONE;
  }
}

// The copy gets AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes behind it, as libavcodec expects of
// extradata, and is then held by the codec parameters. An empty record leaves extradata unset and
// counts as success.
bool setExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return true;
  par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, bytes.data(), bytes.size());
  par->extradata_size = static_cast<int>(bytes.size());
  return true;
}

}  // namespace

PacketStreamWriter::~PacketStreamWriter() {
  release();
}

// Runs in the destructor, at the start of open and on every failure path. failed_ and readerGone_
// are left alone, so readerGone() still answers after finish.
void PacketStreamWriter::release() {
  FreeCustomIoMuxer(&format_, &io_, &packet_);
  fd_ = -1;
  audioStream_ = -1;
  givenUnits_.clear();
}

// write may take only part of the buffer, so the loop goes on until all of it is out, retrying on
// EINTR. A zero or failed write sets failed_, and EPIPE (SIGPIPE blocked) also marks the reader
// gone; AVERROR(EIO) lets libavformat record the error.
int PacketStreamWriter::writeBytes(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<PacketStreamWriter*>(opaque);
  int left = size;
  while (left > 0) {
    const ssize_t written = ::write(self->fd_, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written < 0 && errno == EPIPE) self->readerGone_ = true;
      self->failed_ = true;
      return AVERROR(EIO);
    }
    data += written;
    left -= static_cast<int>(written);
  }
  return size;
}

bool PacketStreamWriter::CarriesCodec(int codecId) {
  return codecId != AV_CODEC_ID_NONE && codecId != AV_CODEC_ID_EAC3 && codecId != AV_CODEC_ID_ALAC;
}

bool PacketStreamWriter::open(int fd, const VideoSetup& video, const AudioSetup& audio) {
  release();
  failed_ = readerGone_ = false;
  // A zero tick part would make a zero or infinite time base.
  if (fd < 0 || video.tickNum <= 0 || video.tickDen <= 0) return false;
  fd_ = fd;
  // Each `release(), false` frees whatever was built so far and then returns false.
  if (avformat_alloc_output_context2(&format_, nullptr, "nut", nullptr) < 0 || !format_) return release(), false;
  packet_ = av_packet_alloc();
  AVStream* picture = avformat_new_stream(format_, nullptr);
  if (!packet_ || !picture) return release(), false;
  AVCodecParameters* par = picture->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  // ProRes wins over hevc; otherwise HEVC or H.264.
  par->codec_id = video.prores ? AV_CODEC_ID_PRORES : video.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  // The four letters in file order, as libavformat keeps a codec tag.
  if (video.prores)
    par->codec_tag = (video.proresTag >> 24) | ((video.proresTag >> 8) & 0xFF00) | ((video.proresTag << 8) & 0xFF0000) |
                     (video.proresTag << 24);
  par->width = video.width;
  par->height = video.height;
  if (!setExtradata(par, video.configRecord)) return release(), false;
  // Video times are in ticks, and the frame rate is the inverse: tickNum 1, tickDen 25 gives 25
  // fps.
  picture->time_base = AVRational{video.tickNum, video.tickDen};
  // givenUnits_ is indexed by stream index: video is stream 0, sound (if any) stream 1.
  givenUnits_.emplace_back(video.tickNum, video.tickDen);
  picture->avg_frame_rate = AVRational{video.tickDen, video.tickNum};

  // Without a usable sound setup only video is written, audioStream_ stays -1, and writeAudio then
  // fails at writePacket's stream check.
  if (audio.format != SoundFormat::kNone && audio.sampleRate > 0 && audio.channels > 0) {
    AVStream* sound = avformat_new_stream(format_, nullptr);
    if (!sound) return release(), false;
    AVCodecParameters* a = sound->codecpar;
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_id = audio.format == SoundFormat::kAac     ? AV_CODEC_ID_AAC
                  : audio.format == SoundFormat::kCoded ? static_cast<AVCodecID>(audio.codecId)
                                                        : pcmCodec(audio.bitsPerSample, audio.bigEndian);
    if (a->codec_id == AV_CODEC_ID_NONE) return release(), false;
    // A coded codec may decode at a rate other than the timing rate, e.g. codecRate 48000 while
    // times still count sampleRate units.
    a->sample_rate = audio.format == SoundFormat::kCoded && audio.codecRate > 0 ? audio.codecRate : audio.sampleRate;
    av_channel_layout_default(&a->ch_layout, audio.channels);
    if (audio.format == SoundFormat::kCoded) {
      if (!setExtradata(a, audio.extradata)) return release(), false;
    } else if (audio.format == SoundFormat::kAac) {
      // 1024 samples per AAC frame.
      a->frame_size = 1024;
      if (!setExtradata(a, audio.aacConfig)) return release(), false;
    } else {
      a->bits_per_coded_sample = audio.bitsPerSample;
      // e.g. 2 channels × 16 bits / 8 = 4 bytes per sample frame.
      a->block_align = audio.channels * audio.bitsPerSample / 8;
    }
    sound->time_base = AVRational{1, audio.sampleRate};
    givenUnits_.emplace_back(1, audio.sampleRate);
    audioStream_ = sound->index;
  }

  // If avio_alloc_context fails the buffer is not taken over, hence the av_free below.
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return release(), false;
  io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &PacketStreamWriter::writeBytes, nullptr);
  if (!io_) {
    av_free(buffer);
    return release(), false;
  }
  // A pipe cannot seek, so the muxer must not try to go back and patch earlier bytes.
  io_->seekable = 0;
  // Frame bytes go straight to the pipe instead of through the buffer.
  io_->direct = 1;
  format_->pb = io_;
  // Marks pb as the caller's own, so libavformat does not close it as if it had opened it.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The header already goes through writeBytes, so a write that failed there shows only in
  // failed_.
  if (avformat_write_header(format_, nullptr) < 0) return release(), false;
  return !failed_;
}

bool PacketStreamWriter::writePacket(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t pts,
                                     int64_t duration, bool key) {
  // stream is -1 when no sound stream exists; sizes beyond INT32_MAX do not fit AVPacket's int
  // size.
  if (!format_ || failed_ || stream < 0 || size > static_cast<size_t>(INT32_MAX)) return false;
  av_packet_unref(packet_);
  // The muxer writes the bytes out at once (packets come in playing order,
  // no queue holds them): the packet only lends them.
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = static_cast<int>(size);
  packet_->stream_index = stream;
  packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
  packet_->dts = dts;
  packet_->pts = pts;
  packet_->duration = duration;
  // The header may have chosen other units than the ones asked for.
  const auto [num, den] = givenUnits_[static_cast<size_t>(stream)];
  av_packet_rescale_ts(packet_, AVRational{num, den}, format_->streams[stream]->time_base);
  // av_write_frame passes the packet on without interleaving, so order rests on the callers;
  // failed_ catches a callback failure during this write.
  const bool written = av_write_frame(format_, packet_) >= 0 && !failed_;
  // The packet keeps no pointer into the caller's buffer after the call.
  packet_->data = nullptr;
  packet_->size = 0;
  return written;
}

bool PacketStreamWriter::writeVideo(const uint8_t* frame, size_t size, int64_t decodeTick, int64_t presentationTick,
                                    bool key) {
  // Stream 0, one tick long.
  return writePacket(0, frame, size, decodeTick, presentationTick, 1, key);
}

bool PacketStreamWriter::writeAudio(const uint8_t* data, size_t size, int64_t startSample, int64_t samples) {
  // Sound has no reordering: decode time equals presentation time, every packet is a key packet
  // and lasts its sample count.
  return writePacket(audioStream_, data, size, startSample, startSample, samples, true);
}

bool PacketStreamWriter::finish() {
  if (!format_) return false;
  const bool trailer = av_write_trailer(format_) >= 0;
  // Pushes out what is still buffered; io_->error records any error a write returned.
  avio_flush(io_);
  const bool written = trailer && !failed_ && io_->error == 0;
  // Freed whether or not the trailer went out, so a new open starts from nothing.
  release();
  return written;
}

// Saves whether SIGPIPE was already blocked, so the destructor restores that state.
PipeSignalGuard::PipeSignalGuard() {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
  wasBlocked_ = sigismember(&before, SIGPIPE) == 1;
}

PipeSignalGuard::~PipeSignalGuard() {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  // A write to a closed pipe left SIGPIPE pending on this thread: take it.
  const timespec now{0, 0};
  // A zero timeout polls: each pending SIGPIPE is taken until none is left.
  while (sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
  }
  // Unblocks only when this guard did the blocking.
  if (!wasBlocked_) pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
}

}  // namespace media::mp4
