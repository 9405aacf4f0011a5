/*
 * Finds moov by walking the file's top-level box headers, then loads it whole, up to 256 MiB. It
 * takes the movie timescale from mvhd and, for the first video and the first sound track, derives
 * from the track's elst how far its media is shifted. Empty edits add their movie-time seconds as
 * delay. The first real edit's media time, in media seconds, counts against that delay.
 */
#include "mp4/EditListShifts.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "BigEndian.h"
#include "InputFile.h"

namespace media::mp4 {

namespace {

// A moov larger than this is no sample the repair could learn from.
constexpr uint64_t kLargestMoov = 256u << 20;

// A view into the loaded moov bytes: payload starts past the box header and stays valid only while
// that buffer lives.
struct Box {
  const uint8_t* payload = nullptr;
  size_t size = 0;
  char type[5] = {};
};

// The boxes directly inside [data, data + size); stops at the first box
// whose size does not fit.
std::vector<Box> childrenOf(const uint8_t* data, size_t size) {
  std::vector<Box> boxes;
  size_t at = 0;
  while (at + 8 <= size) {
    uint64_t length = util::ReadBe32(data + at);
    size_t header = 8;
    // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of the
    // enclosing data.
    if (length == 1) {
      if (at + 16 > size) break;
      length = util::ReadBe64(data + at + 8);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    // This check stops both a box too small for its own header and one overrunning its parent.
    if (length < header || length > size - at) break;
    Box box;
    box.payload = data + at + header;
    box.size = static_cast<size_t>(length) - header;
    std::memcpy(box.type, data + at + 4, 4);
    boxes.push_back(box);
    at += static_cast<size_t>(length);
  }
  return boxes;
}

std::optional<Box> childOf(const Box& parent, const char* type) {
  for (const Box& box : childrenOf(parent.payload, parent.size))
    if (std::memcmp(box.type, type, 4) == 0) return box;
  return std::nullopt;
}

// The timescale of an mvhd or mdhd payload.
uint32_t timescaleOf(const Box& header) {
  if (header.size < 16) return 0;
  // Version 1 headers hold 8-byte creation and modification times, so their timescale sits at
  // offset 20 instead of 12.
  if (header.payload[0] == 1) return header.size >= 24 ? util::ReadBe32(header.payload + 20) : 0;
  return util::ReadBe32(header.payload + 12);
}

// Seconds of media before the track's first shown moment.
double shiftOf(const Box& trak, uint32_t movieScale, uint32_t mediaScale) {
  const auto edts = childOf(trak, "edts");
  const auto elst = edts ? childOf(*edts, "elst") : std::nullopt;
  if (!elst || elst->size < 8 || mediaScale == 0) return 0;
  const bool wide = elst->payload[0] == 1;
  const uint32_t count = util::ReadBe32(elst->payload + 4);
  // Version 1 entries carry an 8-byte duration and an 8-byte media time, plus 4 bytes of rate.
  const size_t entrySize = wide ? 20 : 12;
  double empty = 0;
  // Only entries that fit in the payload are read, whatever count claims.
  for (uint32_t i = 0; i < count && 8 + (i + 1) * entrySize <= elst->size; ++i) {
    const uint8_t* entry = elst->payload + 8 + i * entrySize;
    const uint64_t duration = wide ? util::ReadBe64(entry) : util::ReadBe32(entry);
    const int64_t mediaTime = wide ? static_cast<int64_t>(util::ReadBe64(entry + 8))
                                   : static_cast<int32_t>(util::ReadBe32(entry + 4));
    // A negative media time marks an empty edit, whose duration is in the movie timescale.
    if (mediaTime < 0) {
      if (movieScale != 0) empty += static_cast<double>(duration) / movieScale;
      continue;
    }
    // For example, an empty edit of 0.5 s followed by media time 1024 at 48000 gives about 0.0213
    // - 0.5 = -0.479 s.
    return static_cast<double>(mediaTime) / mediaScale - empty;
  }
  // With only empty edits the shift is minus their total; without an elst, shiftOf returns 0
  // earlier.
  return -empty;
}

}  // namespace

EditListShifts ReadEditListShifts(const std::string& path) {
  EditListShifts shifts;
  util::InputFile file;
  if (!file.open(path)) return shifts;
  // Find moov among the top-level boxes by their headers alone.
  uint64_t at = 0;
  std::vector<uint8_t> moov;
  uint8_t header[16];
  while (file.readExactly(static_cast<int64_t>(at), header, 8)) {
    uint64_t length = util::ReadBe32(header);
    if (length == 1) {
      if (!file.readExactly(static_cast<int64_t>(at + 8), header + 8, 8)) break;
      length = util::ReadBe64(header + 8);
    } else if (length == 0) {
      // A size-0 box runs to the end of the file, so the search stops there.
      break;
    }
    // A length under 8 would never advance past the header, so it ends the walk.
    if (length < 8) break;
    if (std::memcmp(header + 4, "moov", 4) == 0) {
      if (length > kLargestMoov) break;
      moov.resize(static_cast<size_t>(length));
      // A failed read clears moov, and the function then returns with read unset.
      if (!file.readExactly(static_cast<int64_t>(at), moov.data(), moov.size())) moov.clear();
      break;
    }
    at += length;
  }
  if (moov.size() < 8) return shifts;
  Box root;
  root.payload = moov.data() + 8;
  root.size = moov.size() - 8;
  const auto mvhd = childOf(root, "mvhd");
  const uint32_t movieScale = mvhd ? timescaleOf(*mvhd) : 0;
  bool videoSeen = false;
  bool audioSeen = false;
  for (const Box& trak : childrenOf(root.payload, root.size)) {
    if (std::memcmp(trak.type, "trak", 4) != 0) continue;
    const auto mdia = childOf(trak, "mdia");
    const auto hdlr = mdia ? childOf(*mdia, "hdlr") : std::nullopt;
    const auto mdhd = mdia ? childOf(*mdia, "mdhd") : std::nullopt;
    if (!hdlr || hdlr->size < 12 || !mdhd) continue;
    // The hdlr payload holds version and flags, then pre_defined, then the handler type at offset
    // 8.
    const uint8_t* handler = hdlr->payload + 8;
    const double shift = shiftOf(trak, movieScale, timescaleOf(*mdhd));
    // Only the first track of each handler type is taken; later ones are skipped.
    if (!videoSeen && std::memcmp(handler, "vide", 4) == 0) {
      shifts.video = shift;
      videoSeen = true;
    } else if (!audioSeen && std::memcmp(handler, "soun", 4) == 0) {
      shifts.audio = shift;
      audioSeen = true;
    }
  }
  // read is set even when no track matched, and such shifts keep their initial values.
  shifts.read = true;
  return shifts;
}

}  // namespace media::mp4
