// Picture order counts out of arbitrary frames, then presentation times for
// the lot. The first byte picks the codec and the length size; the rest is
// cut into frames at every 0xFF 0x00 0xFF marker, the first piece being the
// parameter sets (cut at 0xFE 0x00 0xFE).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4/PictureOrderReader.h"
#include "mp4/PresentationTimeline.h"

namespace {

std::vector<std::vector<uint8_t>> split(const uint8_t* data, size_t size, uint8_t marker) {
  std::vector<std::vector<uint8_t>> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (i + 2 < size && data[i] == marker && data[i + 1] == 0 && data[i + 2] == marker) {
      pieces.emplace_back();
      i += 2;
      continue;
    }
    pieces.back().push_back(data[i]);
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool hevc = (data[0] & 0x80) != 0;
  const int lengthSize = (data[0] & 3) + 1;
  const auto frames = split(data + 1, size - 1, 0xFF);
  const auto parameterSets = split(frames.front().data(), frames.front().size(), 0xFE);
  media::mp4::PictureOrderReader reader(hevc, lengthSize, parameterSets);
  std::vector<media::mp4::PictureOrder> orders;
  for (size_t i = 1; i < frames.size(); ++i) orders.push_back(reader.read(frames[i].data(), frames[i].size()));
  const auto timeline = media::mp4::MakePresentationTimeline(orders);
  for (size_t i = 0; i < orders.size(); ++i)
    if (timeline.offsets[i] < 0) __builtin_trap();
  return 0;
}
