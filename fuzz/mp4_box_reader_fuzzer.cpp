// The box reader over an in-memory file made of the input, then every query
// and sample read the sample inspector makes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mp4/Mp4BoxReader.h"
#include "mp4/Mp4Inspector.h"

namespace {

// Read position over the fuzzer's bytes; a seek may place it past the end, where reads return
// nothing.
struct Memory {
  const uint8_t* data;
  size_t size;
  uint64_t position = 0;
};

uint32_t Read(void* self, void* buffer, uint32_t length) {
  auto* m = static_cast<Memory*>(self);
  if (m->position >= m->size) return 0;
  // Copies the lesser of the request and what remains: 100 bytes asked at position 90 of 120 gives
  // 30.
  const size_t n = std::min<uint64_t>(length, m->size - m->position);
  std::memcpy(buffer, m->data + m->position, n);
  m->position += n;
  return static_cast<uint32_t>(n);
}

// Accepts any position and always reports success.
uint32_t Seek(void* self, uint64_t position) {
  static_cast<Memory*>(self)->position = position;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace media::mp4;
  Memory memory{data, size};
  Mp4BoxCallbacks callbacks;
  callbacks.read = Read;
  callbacks.seek = Seek;
  callbacks.userData = &memory;
  Mp4BoxReader* reader = mp4ff_open_read(&callbacks);
  if (!reader) return 0;
  std::vector<uint8_t> buffer(1 << 16);
  for (int32_t track = 0; track < mp4ff_total_tracks(reader); ++track) {
    std::vector<uint8_t> config;
    mp4ff_get_decoder_config(reader, track, &config);
    uint32_t count = 0;
    const uint32_t* first = nullptr;
    const uint32_t* perChunk = nullptr;
    // Reading the last entry of both arrays lets a sanitizer catch arrays shorter than the
    // reported count; volatile keeps the reads from being dropped.
    if (mp4ff_get_chunk_to_sample(reader, track, &count, &first, &perChunk) == 0 && count > 0) {
      volatile uint32_t sink = first[count - 1] + perChunk[count - 1];
      (void)sink;
    }
    // At most 256 samples per track keep each run short.
    const uint32_t samples = std::min<uint32_t>(mp4ff_num_samples(reader, track), 256);
    for (uint32_t sample = 0; sample < samples; ++sample) {
      const uint32_t sampleSize = mp4ff_read_sample_getsize(reader, track, sample);
      const uint32_t got =
          mp4ff_read_sample_v2(reader, track, sample, buffer.data(), static_cast<uint32_t>(buffer.size()));
      // A read may never return more than the announced sample size or than the buffer holds.
      if (got > sampleSize || got > buffer.size()) __builtin_trap();
    }
    getSampleRaw3Bytes(reader, track, 4);
  }
  mp4ff_close(reader);
  return 0;
}
