// Movie fragments (ISO/IEC 14496-12 §8.8): a fragmented file's moov lists
// no samples; each moof tells, per track (traf), where a run of samples lies
// (tfhd, trun), how long and large each is, and when the run starts (tfdt).
// The runs join the track's tables as if stts, ctts, stsz, stsc and co64 had
// listed them, one chunk per run, so everything that learns from a sample's
// tables learns from a fragmented one too.
#include <algorithm>
#include <new>
#include <vector>

#include "BigEndian.h"
#include "mp4/Mp4BoxStream.h"

namespace media::mp4::box {

namespace {

// A moof larger than this is not read (real ones hold a few KiB).
constexpr uint64_t kMostFragmentHeader = 16 * 1024 * 1024;

// tfhd flags
constexpr uint32_t kBaseDataOffset = 0x1;
constexpr uint32_t kDescriptionIndex = 0x2;
constexpr uint32_t kDefaultDuration = 0x8;
constexpr uint32_t kDefaultSize = 0x10;
constexpr uint32_t kDefaultFlags = 0x20;
constexpr uint32_t kBaseIsMoof = 0x20000;
// trun flags
constexpr uint32_t kDataOffset = 0x1;
constexpr uint32_t kFirstSampleFlags = 0x4;
constexpr uint32_t kSampleDuration = 0x100;
constexpr uint32_t kSampleSize = 0x200;
constexpr uint32_t kSampleFlags = 0x400;
constexpr uint32_t kCompositionOffset = 0x800;

// A bounded view of bytes held in memory.
struct Bytes {
  const uint8_t* p = nullptr;
  uint64_t size = 0;
  bool has(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }
  uint32_t u32(uint64_t at) const { return has(at, 4) ? util::ReadBe32(p + at) : 0; }
  uint64_t u64(uint64_t at) const { return has(at, 8) ? (uint64_t{u32(at)} << 32) | u32(at + 4) : 0; }
};

// Calls visit(type, payload) for each box in [from, to) of bytes.
template <typename Visit>
void eachBox(const Bytes& bytes, uint64_t from, uint64_t to, Visit visit) {
  while (from + 8 <= to) {
    uint64_t size = bytes.u32(from);
    uint64_t header = 8;
    if (size == 1) {
      size = bytes.u64(from + 8);
      header = 16;
    }
    if (size < header || size > to - from) return;
    visit(bytes.p + from + 4, Bytes{bytes.p + from + header, size - header});
    from += size;
  }
}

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

struct TrackFragment {
  Mp4BoxTrack* track = nullptr;
  uint64_t base = 0;
  uint32_t duration = 0;
  uint32_t size = 0;
};

// One trun: its samples join the track's tables. Without an offset of its
// own its data starts at dataStart (the fragment's base, or where the run
// before ended). Returns where its data ends.
uint64_t addRun(const TrackFragment& fragment, const Bytes& run, uint64_t dataStart) {
  Mp4BoxTrack& track = *fragment.track;
  const uint32_t flags = run.u32(0) & 0xFFFFFF;
  const uint32_t count = run.u32(4);
  uint64_t at = 8;
  uint64_t offset = dataStart;
  if (flags & kDataOffset) {
    offset = fragment.base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(run.u32(at))));
    at += 4;
  }
  if (flags & kFirstSampleFlags) at += 4;
  const uint64_t entryBytes = 4 * ((flags & kSampleDuration ? 1 : 0) + (flags & kSampleSize ? 1 : 0) +
                                   (flags & kSampleFlags ? 1 : 0) + (flags & kCompositionOffset ? 1 : 0));
  // Every sample must be listed in the box, and the tables stay in bounds.
  if (count == 0 || (entryBytes != 0 && count > (run.size - std::min(run.size, at)) / entryBytes) ||
      track.sampleSizes.size() + count > kMp4MaxTableEntries || track.constantSampleSize != 0)
    return offset;
  // A composition offset here: samples before it showed at their decode time.
  if ((flags & kCompositionOffset) && !track.cttsRead) {
    track.cttsRead = true;
    if (!track.sampleSizes.empty()) {
      track.cttsSampleCounts.push_back(static_cast<uint32_t>(track.sampleSizes.size()));
      track.cttsSampleOffsets.push_back(0);
    }
  }
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t duration = fragment.duration;
    uint32_t size = fragment.size;
    if (flags & kSampleDuration) duration = run.u32(at), at += 4;
    if (flags & kSampleSize) size = run.u32(at), at += 4;
    if (flags & kSampleFlags) at += 4;
    uint32_t shift = 0;
    if (flags & kCompositionOffset) shift = run.u32(at), at += 4;
    track.sampleSizes.push_back(size);
    appendRun(&track.sttsSampleCounts, &track.sttsSampleDeltas, duration);
    if (track.cttsRead) appendRun(&track.cttsSampleCounts, &track.cttsSampleOffsets, shift);
    track.duration += duration;
    bytes += size;
  }
  track.sampleCount = static_cast<uint32_t>(track.sampleSizes.size());
  track.sttsRead = true;
  track.chunkOffsets.push_back(offset);
  track.stscFirstChunks.push_back(static_cast<uint32_t>(track.chunkOffsets.size()));
  track.stscSamplesPerChunk.push_back(count);
  track.stscDescriptionIndexes.push_back(1);
  return offset + bytes;
}

// dataEnd: where the data of the track fragment before ends (the moof's
// start for the first one); moved to where this one's ends.
void readTraf(Mp4BoxReader* r, const Bytes& traf, int64_t moofStart, uint64_t* dataEnd) {
  TrackFragment fragment;
  uint64_t runEnd = *dataEnd;
  eachBox(traf, 0, traf.size, [&](const uint8_t* type, const Bytes& box) {
    if (std::equal(type, type + 4, "tfhd")) {
      const uint32_t flags = box.u32(0) & 0xFFFFFF;
      fragment.track = trackWithId(r, box.u32(4));
      if (!fragment.track) return;
      uint64_t at = 8;
      // Without a base of its own a track fragment's data follows the one
      // before it, the first one's the moof.
      fragment.base = flags & kBaseIsMoof ? static_cast<uint64_t>(moofStart) : *dataEnd;
      if (flags & kBaseDataOffset) fragment.base = box.u64(at), at += 8;
      runEnd = fragment.base;
      if (flags & kDescriptionIndex) at += 4;
      fragment.duration = fragment.track->fragmentDefaultDuration;
      fragment.size = fragment.track->fragmentDefaultSize;
      if (flags & kDefaultDuration) fragment.duration = box.u32(at), at += 4;
      if (flags & kDefaultSize) fragment.size = box.u32(at), at += 4;
      if (flags & kDefaultFlags) at += 4;
    } else if (std::equal(type, type + 4, "trun") && fragment.track) {
      runEnd = addRun(fragment, box, runEnd);
    }
  });
  *dataEnd = runEnd;
}

}  // namespace

void readMvex(Mp4BoxReader* r, const BoxHeader& box) {
  if (box.payload() > kMostFragmentHeader) return;
  std::vector<uint8_t> held(static_cast<size_t>(box.payload()));
  if (!readBytes(r, held.data(), static_cast<uint32_t>(held.size()))) return;
  const Bytes bytes{held.data(), held.size()};
  eachBox(bytes, 0, bytes.size, [&](const uint8_t* type, const Bytes& trex) {
    if (!std::equal(type, type + 4, "trex")) return;
    Mp4BoxTrack* track = trackWithId(r, trex.u32(4));
    if (!track || !trex.has(0, 24)) return;
    track->fragmentDefaultDuration = trex.u32(12);
    track->fragmentDefaultSize = trex.u32(16);
  });
}

void readMoof(Mp4BoxReader* r, const BoxHeader& box) {
  if (box.payload() > kMostFragmentHeader) return;
  try {
    std::vector<uint8_t> held(static_cast<size_t>(box.payload()));
    if (!readBytes(r, held.data(), static_cast<uint32_t>(held.size()))) return;
    const Bytes bytes{held.data(), held.size()};
    uint64_t dataEnd = static_cast<uint64_t>(box.start);
    eachBox(bytes, 0, bytes.size, [&](const uint8_t* type, const Bytes& traf) {
      if (std::equal(type, type + 4, "traf")) readTraf(r, traf, box.start, &dataEnd);
    });
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace media::mp4::box
