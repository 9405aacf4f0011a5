// Element headers of EBML (RFC 8794), the binary layout of Matroska: an ID
// whose first byte tells its length (1 to 4 bytes, marker bit kept), then a
// size of 1 to 8 bytes whose value bits all set mean "unknown size".
#pragma once

#include <cstddef>
#include <cstdint>

namespace util {
class InputFile;
}

namespace ebml {

// Matroska element IDs, as their bytes appear in the file.
constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kChapters = 0x1043A770;
constexpr uint32_t kAttachments = 0x1941A469;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;

struct ElementHeader {
  uint32_t id = 0;
  int idLength = 0;
  uint64_t size = 0;  // meaningless when unknownSize
  int sizeLength = 0;
  bool unknownSize = false;
  int headerLength() const { return idLength + sizeLength; }
};

// Parses the header at the start of `data`; false when the bytes are not a
// valid header or `length` does not hold all of it.
bool ParseHeader(const uint8_t* data, size_t length, ElementHeader& out);
// Reads and parses the header at `offset` of `file`.
bool ReadHeader(const util::InputFile& file, int64_t offset, ElementHeader& out);

// IDs that may stand directly inside a Segment.
bool IsSegmentChild(uint32_t id);
// True when `child` may stand inside `parent` (only the parents above that
// the repairers walk: Segment, SeekHead, Info, Cluster, Tracks, Cues, Tags,
// Chapters, Attachments).
bool MayContain(uint32_t parent, uint32_t child);

// True when the bytes at `offset` look like a real `id` element rather than
// four bytes that happen to match: its size fits the file (a Segment or a
// Cluster may run past a cut end, or have an unknown size) and its first
// child is an element that this element may hold.
bool LooksLikeElement(const util::InputFile& file, int64_t offset, uint32_t id);

// Writes `value` as a size of `width` bytes; false when it does not fit
// (the all-ones value is reserved for "unknown").
bool EncodeSize(uint64_t value, int width, uint8_t* out);
// Writes the "unknown" size of `width` bytes.
void EncodeUnknownSize(int width, uint8_t* out);

}  // namespace ebml
