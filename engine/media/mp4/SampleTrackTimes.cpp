#include "mp4/SampleTrackTimes.h"

#include <algorithm>

namespace media::mp4 {

namespace {

// Decode ticks of a track's samples, from its stts runs, for rising sample
// numbers: a PCM track counts every sample frame, far too many to list.
class DecodeClock {
 public:
  explicit DecodeClock(const Mp4BoxTrack& track) : track_(track) {}
  uint64_t ticksAt(uint64_t sample) {
    while (sample > at_) {
      if (run_ >= track_.sttsSampleCounts.size() || run_ >= track_.sttsSampleDeltas.size()) return ticks_;
      const uint64_t leftInRun = track_.sttsSampleCounts[run_] - usedInRun_;
      const uint64_t step = std::min(leftInRun, sample - at_);
      ticks_ += step * track_.sttsSampleDeltas[run_];
      at_ += step;
      usedInRun_ += step;
      if (usedInRun_ >= track_.sttsSampleCounts[run_]) {
        ++run_;
        usedInRun_ = 0;
      }
    }
    return ticks_;
  }

 private:
  const Mp4BoxTrack& track_;
  uint64_t at_ = 0;
  uint64_t ticks_ = 0;
  size_t run_ = 0;
  uint64_t usedInRun_ = 0;
};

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
    DecodeClock clock(track);
    for (uint32_t sample = 0; sample < samples; ++sample) {
      places.offsets.push_back(mp4ff_sample_offset(reader, t, sample));
      places.times.push_back(static_cast<double>(clock.ticksAt(sample)) / track.timeScale);
    }
    break;
  }
  return places;
}

}  // namespace

std::vector<uint64_t> SamplesPerChunk(const Mp4BoxTrack& track) {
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

double SoundChunkLead(const Mp4BoxReader* reader, int32_t soundTrack) {
  if (!reader || soundTrack < 0 || soundTrack >= static_cast<int32_t>(reader->tracks.size())) return 0;
  const Mp4BoxTrack& sound = *reader->tracks[static_cast<size_t>(soundTrack)];
  const VideoPlaces video = videoPlaces(reader);
  if (video.offsets.empty() || sound.timeScale == 0) return 0;
  const std::vector<uint64_t> counts = SamplesPerChunk(sound);
  DecodeClock clock(sound);
  // A first frame that lasts longer than those after it holds what an edit
  // list would otherwise leave out (a fragmented file's AAC priming and
  // B-frame delay). The repair lays the frames back to back: so are they
  // timed here.
  uint64_t firstExcess = 0;
  const auto& runs = sound.sttsSampleCounts;
  const auto& deltas = sound.sttsSampleDeltas;
  if (runs.size() >= 2 && deltas.size() >= 2 && runs[0] == 1 && deltas[0] > deltas[1])
    firstExcess = deltas[0] - deltas[1];
  // Samples are stored in decode order, so their offsets rise.
  std::vector<double> leads;
  uint64_t firstSample = 0;
  for (size_t c = 0; c < counts.size() && c < sound.chunkOffsets.size(); ++c) {
    const auto next = std::upper_bound(video.offsets.begin(), video.offsets.end(), sound.chunkOffsets[c]);
    if (next != video.offsets.end()) {
      const double videoTime = video.times[static_cast<size_t>(next - video.offsets.begin())];
      const uint64_t ticks = clock.ticksAt(firstSample) - (firstSample > 0 ? firstExcess : 0);
      leads.push_back(static_cast<double>(ticks) / sound.timeScale - videoTime);
    }
    firstSample += counts[c];
  }
  if (leads.empty()) return 0;
  std::nth_element(leads.begin(), leads.begin() + static_cast<std::ptrdiff_t>(leads.size() / 2), leads.end());
  return leads[leads.size() / 2];
}

}  // namespace media::mp4
