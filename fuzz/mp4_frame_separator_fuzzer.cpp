// A whole damaged file: the input is written to an anonymous in-memory file
// and scanned through a 1 KiB window. The first byte picks the codecs and the
// size statistics.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "mp4/Mp4FrameSeparator.h"

constexpr size_t kFuzzWindow = 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace media::mp4;
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const int fd = memfd_create("damaged", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size - 1) {
    const ssize_t n = write(fd, data + 1 + written, size - 1 - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  auto config = std::make_shared<Mp4RepairConfig>();
  config->videoType = (choice & 1) ? VideoCodec::kHevc : VideoCodec::kAvc;
  config->audioType = static_cast<AudioCodec>((choice >> 1) % 3);  // none, AAC, PCM
  config->idrMax = 64u << ((choice >> 3) & 7);
  config->nonIdrMax = config->idrMax / 2;
  config->pcmChunkSize = (choice & 0x40) ? 64 : 0;
  if (config->audioType == AudioCodec::kAac) {
    config->aacConfig = std::make_shared<AAC>();
    config->aacConfig->Parse({0x11, 0x90});
    // Short frames are taken when they begin as the sample's do: let the
    // input's first bytes be such a beginning.
    if (size >= 4) config->audioRawBlocks.insert(RawBlock{data[1], data[2], data[3]});
  }
  if (config->audioType == AudioCodec::kPcm && (choice & 0x80)) {
    config->wavConfig = std::make_shared<WavConfig>();
    config->wavConfig->channels = (choice & 0x20) ? 2 : 1;
    config->wavConfig->bitsPerSample = (choice & 0x04) ? 24 : 16;
    config->wavConfig->sampleRate = 48000;
    config->wavConfig->bigEndian = (choice & 0x10) != 0;
  }
  // A record with picture parameter set 0, so slices naming another are refused.
  if (config->videoType == VideoCodec::kAvc) {
    config->avcConfig = std::make_shared<AVCDecoderConfigurationRecord>();
    config->avcConfig->pictureParameterSets = {{0x68, 0xCE, 0x38, 0x80}};
  } else {
    config->hevcConfig = std::make_shared<HEVCDecoderConfigurationRecord>();
    config->hevcConfig->arrays = {{0x22, {{0x44, 0x01, 0xC1, 0x72}}}};
  }
  Mp4FrameSeparator separator(config);
  // Inputs are a few KiB: a small window brings its end, and the refills
  // around it, within their reach.
  separator.setWindowSize(kFuzzWindow);
  separator.setFile("/proc/self/fd/" + std::to_string(fd));
  separator.scan();
  for (const FrameInfo& f : separator.getVideoFrames()) {
    if (f.offset + f.size > written) __builtin_trap();
  }
  close(fd);
  return 0;
}
