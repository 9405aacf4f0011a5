#include "mp4/PcmChunkLayout.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "mp4/SampleTrackTimes.h"

namespace media::mp4 {

namespace {

// More distinct sizes than this is no layout a scan can try size by size.
constexpr size_t kMostChunkSizes = 16;

}  // namespace

void LearnPcmChunkLayout(const Mp4BoxReader* reader, int32_t soundTrack, uint32_t bytesPerFrame, WavConfig* wav) {
  wav->chunkSizes.clear();
  wav->chunksInRow = 1;
  if (!reader || soundTrack < 0 || soundTrack >= static_cast<int32_t>(reader->tracks.size()) || bytesPerFrame == 0)
    return;
  const Mp4BoxTrack& sound = *reader->tracks[static_cast<size_t>(soundTrack)];
  const std::vector<uint64_t> counts = SamplesPerChunk(sound);
  std::set<uint32_t> sizes;
  // The last chunk holds whatever sound was left when recording stopped.
  for (size_t i = 0; i + 1 < counts.size(); ++i) {
    const uint64_t bytes = counts[i] * bytesPerFrame;
    if (bytes == 0 || bytes > UINT32_MAX) return;
    sizes.insert(static_cast<uint32_t>(bytes));
    if (sizes.size() > kMostChunkSizes) return;
  }
  if (sizes.empty() && !counts.empty() && counts[0] * bytesPerFrame <= UINT32_MAX && counts[0] != 0)
    sizes.insert(static_cast<uint32_t>(counts[0] * bytesPerFrame));
  wav->chunkSizes.assign(sizes.begin(), sizes.end());

  // Every track's chunks in file order, marked sound or not.
  std::vector<std::pair<uint64_t, bool>> chunks;
  for (size_t t = 0; t < reader->tracks.size(); ++t) {
    for (uint64_t offset : reader->tracks[t]->chunkOffsets)
      chunks.emplace_back(offset, t == static_cast<size_t>(soundTrack));
  }
  std::sort(chunks.begin(), chunks.end());
  wav->chunkLead = SoundChunkLead(reader, soundTrack);
  uint32_t run = 0;
  for (const auto& [offset, isSound] : chunks) {
    run = isSound ? run + 1 : 0;
    wav->chunksInRow = std::max(wav->chunksInRow, run);
  }
}

}  // namespace media::mp4
