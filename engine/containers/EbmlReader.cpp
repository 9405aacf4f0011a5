/*
 * Parses and writes EBML element headers and judges whether bytes in a file are a genuine element.
 * ParseHeader decodes an ID and a size from memory, and ReadHeader and LooksLikeElement read bytes
 * from an InputFile and pass them to it. LooksLikeElement also checks the element's size against
 * the file and its first child against MayContain. EncodeSize and EncodeUnknownSize produce size
 * fields that ParseHeader reads back.
 */
#include "EbmlReader.h"

#include <algorithm>
#include <initializer_list>

#include "InputFile.h"

namespace ebml {

namespace {

// Number of leading zero bits of `first` plus one: the length of a
// variable-size integer that starts with this byte (0 when none of the
// first `limit` bits is set).
int vintLength(uint8_t first, int limit) {
  for (int length = 1; length <= limit; ++length)
    if (first & (0x80 >> (length - 1))) return length;
  return 0;
}

bool contains(std::initializer_list<uint32_t> ids, uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool MayContain(uint32_t parent, uint32_t child) {
  // Void and CRC-32 may appear inside any parent, even one the switch does not list.
  if (child == kVoid || child == kCrc32) return true;
  switch (parent) {
    case kSegment:
      return IsSegmentChild(child);
    case kSeekHead:
      return child == 0x4DBB;  // Seek
    case kInfo:
      return contains({0x2AD7B1, 0x4D80, 0x5741, 0x4489, 0x73A4, 0x7BA9, 0x4461, 0x3CB923, 0x3C83AB, 0x3EB923, 0x3E83BB,
                       0x4444, 0x6924},
                      child);
    case kCluster:
      // Timestamp, Position, PrevSize, SimpleBlock, BlockGroup, EncryptedBlock, SilentTracks
      return contains({0xE7, 0xA7, 0xAB, 0xA3, 0xA0, 0xAF, 0x5854}, child);
    case kTracks:
      return child == 0xAE;  // TrackEntry
    case kCues:
      return child == 0xBB;  // CuePoint
    case kTags:
      return child == 0x7373;  // Tag
    case kChapters:
      return child == 0x45B9;  // EditionEntry
    case kAttachments:
      return child == 0x61A7;  // AttachedFile
    default:
      return false;
  }
}

bool ParseHeader(const uint8_t* data, size_t length, ElementHeader& out) {
  if (length < 1) return false;
  const int idLength = vintLength(data[0], 4);
  if (idLength == 0 || length < static_cast<size_t>(idLength) + 1) return false;
  uint32_t id = 0;
  bool allOnes = true;
  for (int i = 0; i < idLength; ++i) id = id << 8 | data[i];
  // An ID whose value bits are all set is reserved.
  const uint32_t valueMask = (idLength == 4 ? 0xFFFFFFFFu : (1u << (8 * idLength)) - 1) >> idLength;
  allOnes = (id & valueMask) == valueMask;
  if (allOnes) return false;

  const uint8_t first = data[idLength];
  const int sizeLength = vintLength(first, 8);
  if (sizeLength == 0 || length < static_cast<size_t>(idLength + sizeLength)) return false;
  // The marker bit is cleared from the first size byte. unknown starts true when its remaining
  // bits are all set, as with 0xFF as a 1-byte size.
  uint64_t size = first & (0xFFu >> sizeLength);
  bool unknown = size == (0xFFu >> sizeLength);
  for (int i = 1; i < sizeLength; ++i) {
    const uint8_t byte = data[idLength + i];
    size = size << 8 | byte;
    unknown = unknown && byte == 0xFF;
  }
  out.id = id;
  out.idLength = idLength;
  out.size = size;
  out.sizeLength = sizeLength;
  out.unknownSize = unknown;
  return true;
}

bool ReadHeader(const util::InputFile& file, int64_t offset, ElementHeader& out) {
  // Twelve bytes hold the longest header, a 4-byte ID and an 8-byte size. A short read near the
  // end of the file still parses if the header fits in what was read.
  uint8_t bytes[12];
  const int64_t got = file.readAt(offset, bytes, sizeof bytes);
  return got > 0 && ParseHeader(bytes, static_cast<size_t>(got), out);
}

bool IsSegmentChild(uint32_t id) {
  return contains({kSeekHead, kInfo, kTracks, kCluster, kCues, kTags, kChapters, kAttachments, kVoid, kCrc32}, id);
}

bool LooksLikeElement(const util::InputFile& file, int64_t offset, uint32_t id) {
  // 32 bytes cover this header and the first child's header, each at most 12 bytes.
  uint8_t bytes[32];
  const int64_t got = file.readAt(offset, bytes, sizeof bytes);
  if (got <= 0) return false;
  ElementHeader header;
  if (!ParseHeader(bytes, static_cast<size_t>(got), header) || header.id != id) return false;
  const bool mayRunPastEnd = id == kSegment || id == kCluster;
  const int64_t dataStart = offset + header.headerLength();
  int64_t end = file.size();
  if (header.unknownSize) {
    if (!mayRunPastEnd) return false;
  } else {
    // A zero-size element has no first child to check, so it is rejected.
    if (header.size == 0) return false;
    if (header.size > static_cast<uint64_t>(file.size() - dataStart)) {
      if (!mayRunPastEnd) return false;
    } else {
      end = dataStart + static_cast<int64_t>(header.size);
    }
  }
  ElementHeader child;
  const size_t at = static_cast<size_t>(header.headerLength());
  if (!ParseHeader(bytes + at, static_cast<size_t>(got) - at, child) || !MayContain(id, child.id)) return false;
  // A child of a Segment may itself be a Cluster cut off by the end of the file.
  if (child.unknownSize) return id == kSegment && child.id == kCluster;
  const int64_t childStart = dataStart + child.headerLength();
  // The child must end within the parent's end, or within the file's end when the parent runs past
  // it. Only a Cluster inside a Segment may overrun.
  return child.size <= static_cast<uint64_t>(end - childStart) || (id == kSegment && child.id == kCluster);
}

bool EncodeSize(uint64_t value, int width, uint8_t* out) {
  if (width < 1 || width > 8) return false;
  const uint64_t limit = (uint64_t{1} << (7 * width)) - 1;  // all-ones is "unknown"
  // Example: width 1 allows 0 to 126, because 127 would read back as an unknown size.
  if (value >= limit) return false;
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  // Values stay below bit 7 * width, so the marker bit at that position is free: 126 in one byte
  // becomes 0xFE.
  out[0] |= static_cast<uint8_t>(0x80 >> (width - 1));
  return true;
}

void EncodeUnknownSize(int width, uint8_t* out) {
  for (int i = 0; i < width; ++i) out[i] = 0xFF;
  // Width 1 gives 0xFF; width 8 gives 0x01 followed by seven 0xFF.
  out[0] = static_cast<uint8_t>(0xFF >> (width - 1));
}

}  // namespace ebml
