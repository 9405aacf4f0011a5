// Movie fragments in the box reader: a fragmented file's moov lists no
// samples; each moof's runs (FragmentRuns.h) join the tables of the tracks
// they name, as if stts, ctts, stsz, stsc and co64 had listed them, one
// chunk per run, so everything that learns from a sample's tables learns
// from a fragmented one too.
#include <algorithm>
#include <new>
#include <vector>

#include "BigEndian.h"
#include "mp4/FragmentRuns.h"
#include "mp4/Mp4BoxStream.h"

namespace media::mp4::box {

namespace {

// A moof or mvex larger than this is not read (real ones hold a few KiB).
constexpr uint64_t kMostFragmentHeader = 16 * 1024 * 1024;

Mp4BoxTrack* trackWithId(Mp4BoxReader* r, uint32_t id) {
  for (auto& track : r->tracks)
    if (track->trackId == id) return track.get();
  return nullptr;
}

void appendRun(std::vector<uint32_t>* counts, std::vector<uint32_t>* values, uint32_t value) {
  if (!counts->empty() && values->back() == value && counts->back() < UINT32_MAX) {
    ++counts->back();
    return;
  }
  counts->push_back(1);
  values->push_back(value);
}

void addRun(Mp4BoxTrack& track, const FragmentRun& run) {
  if (track.sampleSizes.size() + run.samples.size() > kMp4MaxTableEntries || track.constantSampleSize != 0) return;
  // A composition offset here: samples before it showed at their decode time.
  if (run.hasCompositionOffsets && !track.cttsRead) {
    track.cttsRead = true;
    if (!track.sampleSizes.empty()) {
      track.cttsSampleCounts.push_back(static_cast<uint32_t>(track.sampleSizes.size()));
      track.cttsSampleOffsets.push_back(0);
    }
  }
  for (const FragmentSample& sample : run.samples) {
    track.sampleSizes.push_back(sample.size);
    appendRun(&track.sttsSampleCounts, &track.sttsSampleDeltas, sample.duration);
    if (track.cttsRead) appendRun(&track.cttsSampleCounts, &track.cttsSampleOffsets, sample.compositionOffset);
    track.duration += sample.duration;
  }
  track.sampleCount = static_cast<uint32_t>(track.sampleSizes.size());
  track.sttsRead = true;
  track.chunkOffsets.push_back(run.samples.front().offset);
  track.stscFirstChunks.push_back(static_cast<uint32_t>(track.chunkOffsets.size()));
  track.stscSamplesPerChunk.push_back(static_cast<uint32_t>(run.samples.size()));
  track.stscDescriptionIndexes.push_back(1);
}

bool readPayload(Mp4BoxReader* r, const BoxHeader& box, std::vector<uint8_t>* held) {
  if (box.payload() > kMostFragmentHeader) return false;
  try {
    held->resize(static_cast<size_t>(box.payload()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return readBytes(r, held->data(), static_cast<uint32_t>(held->size()));
}

}  // namespace

void readMvex(Mp4BoxReader* r, const BoxHeader& box) {
  std::vector<uint8_t> held;
  if (!readPayload(r, box, &held)) return;
  for (uint64_t from = 0; from + 32 <= held.size();) {
    const uint64_t size = util::ReadBe32(held.data() + from);
    if (size < 8 || size > held.size() - from) return;
    if (std::equal(held.data() + from + 4, held.data() + from + 8, "trex") && size >= 32) {
      const uint8_t* trex = held.data() + from + 8;
      if (Mp4BoxTrack* track = trackWithId(r, util::ReadBe32(trex + 4))) {
        track->fragmentDefaultDuration = util::ReadBe32(trex + 12);
        track->fragmentDefaultSize = util::ReadBe32(trex + 16);
      }
    }
    from += size;
  }
}

void readMoof(Mp4BoxReader* r, const BoxHeader& box) {
  std::vector<uint8_t> held;
  if (!readPayload(r, box, &held)) return;
  const auto defaults = [r](uint32_t id) {
    const Mp4BoxTrack* track = trackWithId(r, id);
    return track ? FragmentDefaults{track->fragmentDefaultDuration, track->fragmentDefaultSize} : FragmentDefaults();
  };
  for (const FragmentRun& run : ReadFragmentRuns(held.data(), held.size(), static_cast<uint64_t>(box.start), defaults))
    if (Mp4BoxTrack* track = trackWithId(r, run.trackId)) addRun(*track, run);
}

}  // namespace media::mp4::box
