/*
 * Walks the moof payload's traf boxes and, inside each one, its tfhd, tfdt and trun children in
 * order. Every readable trun becomes a FragmentRun whose samples carry absolute file offsets. Two
 * positions carry forward: dataEnd is where the previous traf's data ended, and runEnd is where
 * the current traf's previous trun ended. Each is the default start for the next box that gives no
 * offset of its own. A trun met before its traf's tfhd is skipped, and later runs of a traf
 * continue its decode time.
 */
#include "mp4/FragmentRuns.h"

#include <algorithm>

#include "BigEndian.h"

namespace media::mp4 {

namespace {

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

// A bounded view of bytes held in memory; reads past its end give 0.
struct Bytes {
  const uint8_t* p = nullptr;
  uint64_t size = 0;
  // Written as count <= size - at after checking at <= size, so a huge at or count cannot wrap the
  // sum past the end check.
  bool has(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }
  uint32_t u32(uint64_t at) const { return has(at, 4) ? util::ReadBe32(p + at) : 0; }
  uint64_t u64(uint64_t at) const { return has(at, 8) ? (uint64_t{u32(at)} << 32) | u32(at + 4) : 0; }
};

bool isType(const uint8_t* type, const char* name) {
  return std::equal(type, type + 4, name);
}

// Calls visit(type, payload) for each box in bytes.
template <typename Visit>
void eachBox(const Bytes& bytes, Visit visit) {
  uint64_t from = 0;
  while (from + 8 <= bytes.size) {
    uint64_t size = bytes.u32(from);
    uint64_t header = 8;
    // A 32-bit size of 1 means a 64-bit size follows the type, which makes the header 16 bytes.
    if (size == 1) {
      size = bytes.u64(from + 8);
      header = 16;
    }
    // A size of 0, a size smaller than its own header, or one reaching past the end stops the
    // walk, so no later box in this view is visited.
    if (size < header || size > bytes.size - from) return;
    visit(bytes.p + from + 4, Bytes{bytes.p + from + header, size - header});
    from += size;
  }
}

struct TrackFragment {
  uint32_t trackId = 0;
  uint64_t base = 0;
  FragmentDefaults defaults;
  bool hasDecodeTime = false;
  uint64_t decodeTime = 0;
};

// One trun; its data starts at dataStart unless it gives an offset of its own.
bool readRun(const TrackFragment& fragment, const Bytes& run, uint64_t dataStart, FragmentRun* out) {
  const uint32_t flags = run.u32(0) & 0xFFFFFF;
  const uint32_t count = run.u32(4);
  uint64_t at = 8;
  uint64_t offset = dataStart;
  if (flags & kDataOffset) {
    // The offset is a signed 32-bit value added to the base: base 1000 with 0xFFFFFFF8
    // sign-extends to -8 and gives 992.
    offset = fragment.base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(run.u32(at))));
    at += 4;
  }
  if (flags & kFirstSampleFlags) at += 4;
  // Each sample entry takes 4 bytes per field present, so duration and size alone give 8.
  const uint64_t entryBytes = 4 * ((flags & kSampleDuration ? 1 : 0) + (flags & kSampleSize ? 1 : 0) +
                                   (flags & kSampleFlags ? 1 : 0) + (flags & kCompositionOffset ? 1 : 0));
  // at is checked against the box before it is subtracted, so the division counts the whole
  // entries that fit in what remains.
  if (count == 0 || !run.has(0, at) || (entryBytes != 0 && count > (run.size - at) / entryBytes)) return false;
  // Without per-sample entries a count is not bounded by the box: no run
  // lists more samples than a moof of 16 MiB could describe.
  if (entryBytes == 0 && count > (1u << 22)) return false;
  out->trackId = fragment.trackId;
  out->hasDecodeTime = fragment.hasDecodeTime;
  out->decodeTime = fragment.decodeTime;
  out->hasCompositionOffsets = (flags & kCompositionOffset) != 0;
  out->samples.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    FragmentSample sample;
    sample.offset = offset;
    sample.duration = fragment.defaults.duration;
    sample.size = fragment.defaults.size;
    if (flags & kSampleDuration) sample.duration = run.u32(at), at += 4;
    if (flags & kSampleSize) sample.size = run.u32(at), at += 4;
    if (flags & kSampleFlags) at += 4;
    if (flags & kCompositionOffset) sample.compositionOffset = run.u32(at), at += 4;
    offset += sample.size;
    out->samples.push_back(sample);
  }
  return true;
}

}  // namespace

std::vector<FragmentRun> ReadFragmentRuns(const uint8_t* moof, uint64_t size, uint64_t moofStart,
                                          const std::function<FragmentDefaults(uint32_t)>& defaults) {
  std::vector<FragmentRun> runs;
  // Where the data of the track fragment before ends: a traf without a base
  // of its own follows it, the first one the moof.
  uint64_t dataEnd = moofStart;
  eachBox(Bytes{moof, size}, [&](const uint8_t* type, const Bytes& traf) {
    if (!isType(type, "traf")) return;
    TrackFragment fragment;
    bool named = false;
    uint64_t runEnd = dataEnd;
    eachBox(traf, [&](const uint8_t* childType, const Bytes& box) {
      if (isType(childType, "tfhd") && box.has(0, 8)) {
        const uint32_t flags = box.u32(0) & 0xFFFFFF;
        fragment.trackId = box.u32(4);
        named = true;
        uint64_t at = 8;
        // Without an explicit base, default-base-is-moof starts at the moof itself; otherwise the
        // base is the end of the previous traf's data.
        fragment.base = flags & kBaseIsMoof ? moofStart : dataEnd;
        if (flags & kBaseDataOffset) fragment.base = box.u64(at), at += 8;
        if (flags & kDescriptionIndex) at += 4;
        // The callback's trex values come first and the tfhd's own defaults replace them; with no
        // callback the defaults are zeros.
        fragment.defaults = defaults ? defaults(fragment.trackId) : FragmentDefaults();
        if (flags & kDefaultDuration) fragment.defaults.duration = box.u32(at), at += 4;
        if (flags & kDefaultSize) fragment.defaults.size = box.u32(at), at += 4;
        if (flags & kDefaultFlags) at += 4;
        runEnd = fragment.base;
      } else if (isType(childType, "tfdt") && box.has(0, 8)) {
        fragment.hasDecodeTime = true;
        // The full box's version is the top byte: version 1 stores a 64-bit time and version 0 a
        // 32-bit one.
        fragment.decodeTime = (box.u32(0) >> 24) == 1 ? box.u64(4) : box.u32(4);
      } else if (isType(childType, "trun") && named) {
        FragmentRun run;
        // A rejected trun is only skipped, and runEnd and the decode time stay as they were for
        // the next one.
        if (!readRun(fragment, box, runEnd, &run)) return;
        // Samples lie back to back, so after the loop runEnd is the last sample's end and
        // decodeTime is the next run's first decode time.
        for (const FragmentSample& sample : run.samples) {
          runEnd = sample.offset + sample.size;
          fragment.decodeTime += sample.duration;
        }
        runs.push_back(std::move(run));
      }
    });
    dataEnd = runEnd;
  });
  return runs;
}

}  // namespace media::mp4
