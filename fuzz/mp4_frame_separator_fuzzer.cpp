// A whole damaged file: the input is written to an anonymous in-memory file
// and scanned. The first byte picks the codecs and the size statistics.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/mp4/Mp4FrameSeparator.h"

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
  config->videoType = 1 + (choice & 1);
  config->audioType = (choice >> 1) % 3;  // none, AAC, PCM
  config->idrMax = 64u << ((choice >> 3) & 7);
  config->nonIdrMax = config->idrMax / 2;
  config->pcmChunkSize = (choice & 0x40) ? 64 : 0;
  if (config->audioType == Mp4RepairConfig::kAudioAac) {
    config->aacConfig = std::make_shared<AAC>();
    config->aacConfig->Parse({0x11, 0x90});
  }
  Mp4FrameSeparator separator(config);
  separator.setFile("/proc/self/fd/" + std::to_string(fd));
  separator.scan();
  for (const FrameInfo& f : separator.getVideoFrames()) {
    if (f.offset + f.size > written) __builtin_trap();
  }
  close(fd);
  return 0;
}
