#include "mp4/PcmChunkLayout.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace media::mp4 {

namespace {

// More distinct sizes than this is no layout a scan can try size by size.
constexpr size_t kMostChunkSizes = 16;

// Samples in each chunk of a track, from its stsc runs (first chunks count from 1).
std::vector<uint64_t> samplesPerChunk(const Mp4BoxTrack& track) {
  std::vector<uint64_t> counts(track.chunkOffsets.size(), 0);
  const size_t runs = std::min(track.stscFirstChunks.size(), track.stscSamplesPerChunk.size());
  for (size_t i = 0; i < runs; ++i) {
    const uint64_t first = track.stscFirstChunks[i];
    const uint64_t end = i + 1 < runs ? track.stscFirstChunks[i + 1] : counts.size() + 1;
    for (uint64_t chunk = std::max<uint64_t>(first, 1); chunk < end && chunk <= counts.size(); ++chunk)
      counts[chunk - 1] = track.stscSamplesPerChunk[i];
  }
  return counts;
}

// Decode times (seconds) and file offsets of the first video track's samples.
struct VideoPlaces {
  std::vector<uint64_t> offsets;
  std::vector<double> times;
};

VideoPlaces videoPlaces(const Mp4BoxReader* reader) {
  VideoPlaces places;
  for (int32_t t = 0; t < static_cast<int32_t>(reader->tracks.size()); ++t) {
    const Mp4BoxTrack& track = *reader->tracks[static_cast<size_t>(t)];
    if (track.type != kTrackVideo || track.timeScale == 0) continue;
    const uint32_t samples = mp4ff_num_readable_samples(reader, t);
    uint64_t ticks = 0;
    size_t run = 0;
    uint32_t usedInRun = 0;
    for (uint32_t sample = 0; sample < samples; ++sample) {
      places.offsets.push_back(mp4ff_sample_offset(reader, t, sample));
      places.times.push_back(static_cast<double>(ticks) / track.timeScale);
      while (run < track.sttsSampleCounts.size() && usedInRun >= track.sttsSampleCounts[run]) {
        ++run;
        usedInRun = 0;
      }
      if (run < track.sttsSampleDeltas.size()) ticks += track.sttsSampleDeltas[run];
      ++usedInRun;
    }
    break;
  }
  return places;
}

double chunkLead(const Mp4BoxReader* reader, const Mp4BoxTrack& sound, const std::vector<uint64_t>& samplesPerChunk,
                 uint32_t sampleRate) {
  const VideoPlaces video = videoPlaces(reader);
  if (video.offsets.empty() || sampleRate == 0) return 0;
  // Samples are stored in decode order, so their offsets rise.
  std::vector<double> leads;
  uint64_t soundSamples = 0;
  for (size_t c = 0; c < samplesPerChunk.size() && c < sound.chunkOffsets.size(); ++c) {
    const auto next = std::upper_bound(video.offsets.begin(), video.offsets.end(), sound.chunkOffsets[c]);
    if (next != video.offsets.end()) {
      const double videoTime = video.times[static_cast<size_t>(next - video.offsets.begin())];
      leads.push_back(static_cast<double>(soundSamples) / sampleRate - videoTime);
    }
    soundSamples += samplesPerChunk[c];
  }
  if (leads.empty()) return 0;
  std::nth_element(leads.begin(), leads.begin() + static_cast<std::ptrdiff_t>(leads.size() / 2), leads.end());
  return leads[leads.size() / 2];
}

}  // namespace

void LearnPcmChunkLayout(const Mp4BoxReader* reader, int32_t soundTrack, uint32_t bytesPerFrame, WavConfig* wav) {
  wav->chunkSizes.clear();
  wav->chunksInRow = 1;
  if (!reader || soundTrack < 0 || soundTrack >= static_cast<int32_t>(reader->tracks.size()) || bytesPerFrame == 0)
    return;
  const Mp4BoxTrack& sound = *reader->tracks[static_cast<size_t>(soundTrack)];
  const std::vector<uint64_t> counts = samplesPerChunk(sound);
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
  wav->chunkLead = chunkLead(reader, sound, counts, wav->sampleRate);
  uint32_t run = 0;
  for (const auto& [offset, isSound] : chunks) {
    run = isSound ? run + 1 : 0;
    wav->chunksInRow = std::max(wav->chunksInRow, run);
  }
}

}  // namespace media::mp4
