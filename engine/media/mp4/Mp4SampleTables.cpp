// The sample tables of a track (ISO/IEC 14496-12 §8.6 and §8.7): decoding
// times (stts), composition offsets (ctts), sizes (stsz), sample-to-chunk
// (stsc), chunk offsets (stco, co64), and the lookups built on them.
#include <algorithm>
#include <new>
#include <vector>

#include "BigEndian.h"
#include "mp4/Mp4BoxStream.h"

namespace media::mp4::box {

namespace {

uint64_t bytesLeftIn(const Mp4BoxReader* r, const BoxHeader& box) {
  return box.end() > r->position ? static_cast<uint64_t>(box.end() - r->position) : 0;
}

// Reads count entries of entryBytes each and hands every entry to store. The
// count must fit both the 2^22 limit and the bytes left in the box (checked
// by division), and the entries are read in blocks, so memory grows only with
// bytes that really arrived. False when the count is refused, a read comes
// back short, or memory runs out: the caller then drops the table.
template <typename Store>
bool readTable(Mp4BoxReader* r, const BoxHeader& box, uint32_t count, uint32_t entryBytes, Store store) {
  if (count > kMp4MaxTableEntries || count > bytesLeftIn(r, box) / entryBytes) return false;
  constexpr uint32_t kBlockEntries = 4096;
  try {
    std::vector<uint8_t> block(static_cast<size_t>(std::min(count, kBlockEntries)) * entryBytes);
    for (uint32_t done = 0; done < count;) {
      const uint32_t entries = std::min(count - done, kBlockEntries);
      if (!readBytes(r, block.data(), entries * entryBytes)) return false;
      for (uint32_t i = 0; i < entries; ++i) store(block.data() + static_cast<size_t>(i) * entryBytes);
      done += entries;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <typename... Vectors>
void clearAll(Vectors&... vectors) {
  (std::vector<typename Vectors::value_type>().swap(vectors), ...);
}

}  // namespace

void readStts(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  if (track->sttsRead) return;
  track->sttsRead = true;
  readU32(r);  // version and flags
  const uint32_t count = readU32(r);
  if (r->readFailed) return;
  auto& counts = track->sttsSampleCounts;
  auto& deltas = track->sttsSampleDeltas;
  const bool ok = readTable(r, box, count, 8, [&](const uint8_t* entry) {
    counts.push_back(util::ReadBe32(entry));
    deltas.push_back(util::ReadBe32(entry + 4));
  });
  if (!ok) clearAll(counts, deltas);
}

void readCtts(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  if (track->cttsRead) return;
  track->cttsRead = true;
  readU32(r);  // version and flags
  const uint32_t count = readU32(r);
  if (r->readFailed) return;
  auto& counts = track->cttsSampleCounts;
  auto& offsets = track->cttsSampleOffsets;
  const bool ok = readTable(r, box, count, 8, [&](const uint8_t* entry) {
    counts.push_back(util::ReadBe32(entry));
    offsets.push_back(util::ReadBe32(entry + 4));
  });
  if (!ok) clearAll(counts, offsets);
}

void readStsz(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  readU32(r);  // version and flags
  track->constantSampleSize = readU32(r);
  track->sampleCount = readU32(r);
  clearAll(track->sampleSizes);
  if (r->readFailed || track->constantSampleSize != 0) return;
  auto& sizes = track->sampleSizes;
  if (!readTable(r, box, track->sampleCount, 4,
                 [&](const uint8_t* entry) { sizes.push_back(util::ReadBe32(entry)); })) {
    clearAll(sizes);
    track->sampleCount = 0;
  }
}

void readStsc(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  readU32(r);  // version and flags
  const uint32_t count = readU32(r);
  auto& first = track->stscFirstChunks;
  auto& perChunk = track->stscSamplesPerChunk;
  auto& description = track->stscDescriptionIndexes;
  clearAll(first, perChunk, description);
  if (r->readFailed) return;
  const bool ok = readTable(r, box, count, 12, [&](const uint8_t* entry) {
    first.push_back(util::ReadBe32(entry));
    perChunk.push_back(util::ReadBe32(entry + 4));
    description.push_back(util::ReadBe32(entry + 8));
  });
  if (!ok) clearAll(first, perChunk, description);
}

void readChunkOffsets(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box, bool wide) {
  readU32(r);  // version and flags
  const uint32_t count = readU32(r);
  auto& offsets = track->chunkOffsets;
  clearAll(offsets);
  if (r->readFailed) return;
  const bool ok =
      wide ? readTable(r, box, count, 8, [&](const uint8_t* entry) { offsets.push_back(util::ReadBe64(entry)); })
           : readTable(r, box, count, 4, [&](const uint8_t* entry) { offsets.push_back(util::ReadBe32(entry)); });
  if (!ok) clearAll(offsets);
}

// Runs of chunks with the same samples-per-chunk are walked entry by entry;
// the run of the last entry reaches to any chunk number. All arithmetic is
// unsigned 32-bit, as the tables are.
bool chunkOfSample(const Mp4BoxTrack& track, uint32_t sample, uint32_t* chunk, uint32_t* chunkFirstSample) {
  const auto& first = track.stscFirstChunks;
  const auto& perChunk = track.stscSamplesPerChunk;
  if (first.empty() || perChunk.size() != first.size()) return false;
  uint32_t runFirstChunk = 1;
  uint32_t runSamplesPerChunk = 0;
  uint32_t samplesBefore = 0;
  for (size_t entry = 0; entry < first.size(); ++entry) {
    const uint32_t runSamples = (first[entry] - runFirstChunk) * runSamplesPerChunk;
    if (sample < samplesBefore + runSamples) break;
    samplesBefore += runSamples;
    runFirstChunk = first[entry];
    runSamplesPerChunk = perChunk[entry];
  }
  *chunk = runSamplesPerChunk ? runFirstChunk + (sample - samplesBefore) / runSamplesPerChunk : 1;
  *chunkFirstSample = samplesBefore + (*chunk - runFirstChunk) * runSamplesPerChunk;
  return true;
}

uint64_t chunkOffset(const Mp4BoxTrack& track, uint32_t chunk) {
  const auto& offsets = track.chunkOffsets;
  if (offsets.empty()) return 0;
  if (offsets.size() < chunk) return offsets.back();
  if (chunk >= 1) return offsets[chunk - 1];
  return 8;
}

uint64_t sampleOffset(const Mp4BoxTrack& track, uint32_t sample) {
  uint32_t chunk = 0;
  uint32_t chunkFirst = 0;
  if (!chunkOfSample(track, sample, &chunk, &chunkFirst)) return 0;
  uint64_t offset = chunkOffset(track, chunk);
  if (chunkFirst > sample) return offset;
  if (track.constantSampleSize != 0) return offset + uint64_t{track.constantSampleSize} * (sample - chunkFirst);
  if (sample >= track.sampleSizes.size()) return offset;
  for (uint32_t i = chunkFirst; i < sample; ++i) offset += track.sampleSizes[i];
  return offset;
}

uint32_t samplesInChunkTable(const Mp4BoxTrack& track) {
  const auto& first = track.stscFirstChunks;
  const auto& perChunk = track.stscSamplesPerChunk;
  const uint64_t chunks = track.chunkOffsets.size();
  if (first.empty() || perChunk.size() != first.size() || chunks == 0) return 0;
  uint64_t total = 0;
  for (size_t entry = 0; entry < first.size(); ++entry) {
    const uint64_t from = std::max<uint64_t>(first[entry], 1);
    const uint64_t to = entry + 1 < first.size() ? std::min<uint64_t>(first[entry + 1], chunks + 1) : chunks + 1;
    if (to > from) total += (to - from) * perChunk[entry];
    if (total >= UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(total);
}

}  // namespace media::mp4::box
