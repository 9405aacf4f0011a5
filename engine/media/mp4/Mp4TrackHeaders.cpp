// What a track says about itself beside its samples (ISO/IEC 14496-12):
// the track header's display matrix (§8.3.2), the handler (§8.4.3), and the
// first sample entry kept whole for the tracks the repair copies as they are.
#include <algorithm>
#include <new>

#include "mp4/Mp4BoxStream.h"

namespace media::mp4::box {

namespace {

// Entries of timed-metadata and timecode tracks are tens of bytes; a large
// one (a video entry with its records) is not kept.
constexpr uint64_t kMaxKeptSampleEntry = 4096;
// Handler names are short labels; longer text is cut here.
constexpr uint64_t kMaxHandlerName = 256;

}  // namespace

void readTkhd(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  const uint32_t versionAndFlags = readU32(r);
  // Version 1 widens the creation and modification times and the duration.
  const bool wide = (versionAndFlags >> 24) == 1;
  const uint64_t timesAndIds = wide ? 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4;
  const uint64_t beforeMatrix = timesAndIds + 8 + 2 + 2 + 2 + 2;  // reserved, layer, group, volume, reserved
  if (box.end() - r->position < static_cast<int64_t>(beforeMatrix + 36)) return;
  skip(r, wide ? 16 : 8);  // creation and modification times
  track->trackId = readU32(r);
  skip(r, beforeMatrix - (wide ? 16 : 8) - 4);
  std::array<int32_t, 9> matrix{};
  for (int32_t& value : matrix) value = static_cast<int32_t>(readU32(r));
  if (r->readFailed) return;
  track->matrix = matrix;
  track->matrixRead = true;
}

// The media handler comes first in a track; QuickTime's data handler inside
// minf ('dhlr') says only where the data lives and is passed over.
void readHdlr(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  if (track->handlerType != 0) return;
  readU32(r);  // version and flags
  readU32(r);  // pre-defined (QuickTime: component type)
  const uint32_t handlerType = readU32(r);
  skip(r, 12);  // reserved (QuickTime: manufacturer, flags, flags mask)
  if (r->readFailed) return;
  track->handlerType = handlerType;
  track->handlerName.clear();
  if (box.end() <= r->position) return;
  const uint64_t length = std::min<uint64_t>(static_cast<uint64_t>(box.end() - r->position), kMaxHandlerName);
  std::string name(length, '\0');
  if (!readBytes(r, name.data(), static_cast<uint32_t>(length))) return;
  // QuickTime writes a counted string, ISO files a terminated one; some
  // cameras write the count in front of a terminated one.
  const uint8_t count = static_cast<uint8_t>(name[0]);
  if (count != 0 && count <= length - 1 && (count < 0x20 || count == length - 1)) name = name.substr(1, count);
  name.resize(std::min(name.size(), name.find('\0')));
  track->handlerName = name;
}

void keepSampleEntry(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& entry, int64_t limit) {
  const int64_t resume = r->position;
  setPosition(r, entry.start + 4);
  uint8_t type[4] = {};
  if (!readBytes(r, type, 4)) return;
  track->entryType = (uint32_t{type[0]} << 24) | (uint32_t{type[1]} << 16) | (uint32_t{type[2]} << 8) | type[3];
  track->sampleEntry.clear();
  if (entry.end() <= limit && entry.size <= kMaxKeptSampleEntry) {
    try {
      std::vector<uint8_t> bytes(entry.size);
      setPosition(r, entry.start);
      if (readBytes(r, bytes.data(), static_cast<uint32_t>(bytes.size()))) track->sampleEntry.swap(bytes);
    } catch (const std::bad_alloc&) {
      track->sampleEntry.clear();
    }
  }
  setPosition(r, resume);
}

}  // namespace media::mp4::box
