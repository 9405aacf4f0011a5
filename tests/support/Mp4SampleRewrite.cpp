/*
 * Parses and patches MP4 box trees in memory so tests can change video samples or a video sample
 * entry. Children walks one level of boxes, and Child and TopLevel pick one box by type.
 * FindVideoTrack goes down from moov to the first trak whose hdlr says vide, and then to its first
 * stsd entry. RewriteVideoSamples finds each sample with ffprobe and splices in the rewritten
 * bytes. It then fixes the mdat size, every track's chunk offsets, the video stsz and, if asked,
 * the NAL length size. ExtendVideoEntry grows every enclosing box size.
 */
#include "support/Mp4SampleRewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "support/PacketProbe.h"
#include "support/TestSupport.h"

namespace testing_support {

namespace {

// start is the box's first byte in the buffer. header is 8, or 16 when the size field is 1 and a
// 64-bit size follows. size covers both header and payload.
struct Box {
  std::string type;
  uint64_t start = 0;
  uint64_t header = 8;
  uint64_t size = 0;
  uint64_t payload() const { return start + header; }
  uint64_t end() const { return start + size; }
};

// Reads count bytes as a big-endian number; callers must keep at + count inside b.
uint64_t Be(const SampleBytes& b, uint64_t at, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | b[at + i];
  return v;
}

// Writes the low count bytes of v in big-endian order, filling from the last byte backwards.
void PutBe(SampleBytes& b, uint64_t at, uint64_t v, int count) {
  for (int i = count - 1; i >= 0; --i, v >>= 8) b[at + i] = uint8_t(v);
}

std::vector<Box> Children(const SampleBytes& b, uint64_t begin, uint64_t end) {
  std::vector<Box> boxes;
  // The walk stops at the first box whose size is smaller than its header or that runs past end.
  // So a size-0 box (0 < 8) or a damaged box ends the list instead of looping or overrunning.
  while (begin + 8 <= end) {
    Box box;
    box.start = begin;
    box.size = Be(b, begin, 4);
    box.type.assign(reinterpret_cast<const char*>(&b[begin + 4]), 4);
    if (box.size == 1) {
      box.size = Be(b, begin + 8, 8);
      box.header = 16;
    }
    if (box.size < box.header || box.end() > end) break;
    boxes.push_back(box);
    begin = box.end();
  }
  return boxes;
}

// skip jumps over fixed fields that sit in front of the child boxes, such as the 78 bytes of a
// visual sample entry.
std::optional<Box> Child(const SampleBytes& b, const Box& parent, const std::string& type, uint64_t skip = 0) {
  for (const Box& box : Children(b, parent.payload() + skip, parent.end()))
    if (box.type == type) return box;
  return std::nullopt;
}

// A visual sample entry's boxes start behind its 78 bytes of fields.
constexpr uint64_t kVisualEntryFields = 78;
// stsd: version and flags, entry count.
constexpr uint64_t kStsdFields = 8;

// path holds the boxes that enclose the sample entry, outermost first and ending with stsd, so
// ExtendVideoEntry can grow all their sizes together.
struct VideoTrack {
  std::vector<Box> path;  // moov, trak, mdia, minf, stbl
  Box stbl;
  Box entry;
};

std::optional<Box> TopLevel(const SampleBytes& b, const std::string& type) {
  for (const Box& box : Children(b, 0, b.size()))
    if (box.type == type) return box;
  return std::nullopt;
}

std::optional<VideoTrack> FindVideoTrack(const SampleBytes& b) {
  const std::optional<Box> moov = TopLevel(b, "moov");
  if (!moov) return std::nullopt;
  for (const Box& trak : Children(b, moov->payload(), moov->end())) {
    if (trak.type != "trak") continue;
    const auto mdia = Child(b, trak, "mdia");
    const auto hdlr = mdia ? Child(b, *mdia, "hdlr") : std::nullopt;
    // The handler type sits 8 bytes into the hdlr payload, after version/flags and pre_defined. So
    // the payload must be at least 12 bytes before it is read.
    if (!hdlr || hdlr->size < hdlr->header + 12 || std::memcmp(&b[hdlr->payload() + 8], "vide", 4) != 0) continue;
    const auto minf = Child(b, *mdia, "minf");
    const auto stbl = minf ? Child(b, *minf, "stbl") : std::nullopt;
    const auto stsd = stbl ? Child(b, *stbl, "stsd") : std::nullopt;
    if (!stsd) return std::nullopt;
    // Entries start after stsd's version/flags and entry count, and only the first entry is taken.
    const std::vector<Box> entries = Children(b, stsd->payload() + kStsdFields, stsd->end());
    if (entries.empty()) return std::nullopt;
    return VideoTrack{{*moov, trak, *mdia, *minf, *stbl, *stsd}, *stbl, entries.front()};
  }
  return std::nullopt;
}

// Each chunk offset of a track moved by `move`.
void MoveChunkOffsets(SampleBytes& b, const Box& stbl, const std::function<uint64_t(uint64_t)>& move) {
  // stco holds 32-bit offsets and co64 holds 64-bit ones. Each table is version/flags, then a
  // count, then the entries, so entries start 8 bytes into the payload.
  for (const Box& box : Children(b, stbl.payload(), stbl.end())) {
    const bool wide = box.type == "co64";
    if (box.type != "stco" && !wide) continue;
    const uint64_t count = Be(b, box.payload() + 4, 4);
    const int width = wide ? 8 : 4;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = box.payload() + 8 + i * width;
      const uint64_t moved = move(Be(b, at, width));
      // A 32-bit table cannot hold an offset above UINT32_MAX, so the test stops here instead of
      // writing a truncated value.
      ASSERT_TRUE(wide || moved <= UINT32_MAX);
      PutBe(b, at, moved, width);
    }
  }
}

}  // namespace

// Walks length-prefixed units. A tail too short for a prefix is ignored, and a length that runs
// past the end fails the test and stops the walk. For example, with lengthSize 4 the bytes 00 00
// 00 02 AA BB give the single unit AA BB.
std::vector<SampleBytes> SplitUnits(const SampleBytes& sample, int lengthSize) {
  std::vector<SampleBytes> units;
  for (uint64_t at = 0; at + lengthSize <= sample.size();) {
    const uint64_t length = Be(sample, at, lengthSize);
    at += lengthSize;
    EXPECT_LE(at + length, sample.size()) << "a unit runs past its sample";
    if (at + length > sample.size()) break;
    units.emplace_back(sample.begin() + at, sample.begin() + at + length);
    at += length;
  }
  return units;
}

// Each length must be below 1 << (8 * lengthSize). With 1-byte lengths, a 256-byte unit fails the
// test.
SampleBytes JoinUnits(const std::vector<SampleBytes>& units, int lengthSize) {
  SampleBytes out;
  for (const SampleBytes& unit : units) {
    EXPECT_LT(unit.size(), uint64_t{1} << (8 * lengthSize)) << "unit too long for " << lengthSize << "-byte lengths";
    out.resize(out.size() + lengthSize);
    PutBe(out, out.size() - lengthSize, unit.size(), lengthSize);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

void RewriteVideoSamples(const std::string& path, const std::function<SampleBytes(const SampleBytes&)>& rewrite,
                         int newLengthSize) {
  // Sample positions come from ffprobe rather than from the sample table, and only packets of the
  // first video stream are rewritten.
  const int video = ProbeStreamIndex(path, "video");
  ASSERT_GE(video, 0);
  std::vector<ProbedPacket> samples;
  for (const ProbedPacket& p : ProbePackets(path))
    if (p.stream == video) samples.push_back(p);
  ASSERT_FALSE(samples.empty());
  const SampleBytes in = ReadFile(path);
  const std::optional<Box> mdat = TopLevel(in, "mdat");
  const std::optional<Box> moov = TopLevel(in, "moov");
  // With moov after mdat, resizing samples shifts only later mdat bytes and moov, so the boxes to
  // be patched are all found again in the output.
  ASSERT_TRUE(mdat && moov && moov->start > mdat->start) << "the movie box must follow the media data";

  // Samples in stsz order are the probe's order; the file is rebuilt in byte order.
  std::vector<uint32_t> newSizes;
  std::map<uint64_t, int64_t> growthAt;  // old sample offset -> bytes it grew by
  std::vector<std::pair<uint64_t, SampleBytes>> rewritten;
  for (const ProbedPacket& p : samples) {
    const SampleBytes sample(in.begin() + p.pos, in.begin() + p.pos + p.size);
    SampleBytes out = rewrite(sample);
    newSizes.push_back(uint32_t(out.size()));
    // Growth is negative when the rewrite shrinks a sample.
    growthAt[p.pos] = int64_t(out.size()) - int64_t(p.size);
    rewritten.emplace_back(p.pos, std::move(out));
  }
  // Sorting by position lets the output be built in one forward pass, with the untouched bytes
  // between samples copied unchanged.
  std::sort(rewritten.begin(), rewritten.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<uint64_t, uint32_t> oldSize;
  for (const ProbedPacket& p : samples) oldSize[p.pos] = p.size;
  SampleBytes out;
  out.reserve(in.size());
  uint64_t cursor = 0;
  for (const auto& [pos, bytes] : rewritten) {
    out.insert(out.end(), in.begin() + cursor, in.begin() + pos);
    out.insert(out.end(), bytes.begin(), bytes.end());
    // cursor jumps past the old sample. oldSize is looked up by position because rewritten has
    // been reordered.
    cursor = pos + oldSize[pos];
  }
  out.insert(out.end(), in.begin() + cursor, in.end());

  // An offset moves by what every sample before it grew.
  auto move = [&](uint64_t old) {
    int64_t shift = 0;
    // Adds up the growth of samples strictly before the offset, so a chunk starting at a sample is
    // not moved by that sample's own growth. For example, samples at 100 and 200 that grow by 4
    // and -2 move offset 200 to 204 and offset 300 to 302.
    for (auto it = growthAt.begin(); it != growthAt.end() && it->first < old; ++it) shift += it->second;
    return uint64_t(int64_t(old) + shift);
  };
  const int64_t growth = int64_t(out.size()) - int64_t(in.size());
  // A 16-byte header means the size is the 64-bit field at start + 8; otherwise it is the 32-bit
  // field at start.
  const int sizeWidth = mdat->header == 16 ? 8 : 4;
  const uint64_t sizeAt = mdat->start + (sizeWidth == 8 ? 8 : 0);
  PutBe(out, sizeAt, uint64_t(int64_t(mdat->size) + growth), sizeWidth);

  // moov is found again in the output because its position has shifted by the total growth.
  const std::optional<Box> newMoov = TopLevel(out, "moov");
  ASSERT_TRUE(newMoov);
  for (const Box& trak : Children(out, newMoov->payload(), newMoov->end())) {
    if (trak.type != "trak") continue;
    const auto mdia = Child(out, trak, "mdia");
    const auto minf = mdia ? Child(out, *mdia, "minf") : std::nullopt;
    const auto stbl = minf ? Child(out, *minf, "stbl") : std::nullopt;
    // Every track's offsets are moved, because chunks of other tracks inside mdat shift along with
    // the video samples before them.
    if (stbl) MoveChunkOffsets(out, *stbl, move);
  }
  const std::optional<VideoTrack> track = FindVideoTrack(out);
  ASSERT_TRUE(track);
  const auto stsz = Child(out, track->stbl, "stsz");
  ASSERT_TRUE(stsz);
  // The new sizes overwrite the existing table in place. This needs a zero constant size and an
  // entry count equal to the number of probed samples, so the table's byte length does not change.
  ASSERT_EQ(Be(out, stsz->payload() + 4, 4), 0u) << "one size for all samples";
  ASSERT_EQ(Be(out, stsz->payload() + 8, 4), newSizes.size());
  for (size_t i = 0; i < newSizes.size(); ++i) PutBe(out, stsz->payload() + 12 + 4 * i, newSizes[i], 4);

  if (newLengthSize != 0) {
    const Box& entry = track->entry;
    const auto avcC = Child(out, entry, "avcC", kVisualEntryFields);
    const auto hvcC = Child(out, entry, "hvcC", kVisualEntryFields);
    ASSERT_TRUE(avcC || hvcC);
    // lengthSizeMinusOne is the low two bits of avcC byte 4 or hvcC byte 21, and the upper bits
    // are kept. For example, newLengthSize 2 stores 1.
    const uint64_t at = avcC ? avcC->payload() + 4 : hvcC->payload() + 21;
    out[at] = uint8_t((out[at] & 0xFC) | (newLengthSize - 1));
  }
  WriteFile(path, out);
}

void ExtendVideoEntry(const std::string& path, const char (&entryType)[5], const char (&boxType)[5],
                      const SampleBytes& payload) {
  SampleBytes b = ReadFile(path);
  const std::optional<Box> mdat = TopLevel(b, "mdat");
  const std::optional<VideoTrack> track = FindVideoTrack(b);
  // Because moov follows mdat, inserting the box shifts no sample data and no chunk offset needs
  // to change.
  ASSERT_TRUE(mdat && track && track->path.front().start > mdat->start) << "the movie box must follow the media data";
  SampleBytes box(8);
  PutBe(box, 0, 8 + payload.size(), 4);
  std::memcpy(box.data() + 4, boxType, 4);
  box.insert(box.end(), payload.begin(), payload.end());
  std::vector<Box> grown = track->path;
  grown.push_back(track->entry);
  for (const Box& parent : grown) {
    // Only 32-bit size fields are patched. Each box from moov down to the entry grows by the new
    // box's full size.
    ASSERT_EQ(parent.header, 8u);
    PutBe(b, parent.start, parent.size + box.size(), 4);
  }
  std::memcpy(&b[track->entry.start + 4], entryType, 4);
  // The new box is inserted at the entry's end, after all of its existing children.
  b.insert(b.begin() + track->entry.end(), box.begin(), box.end());
  WriteFile(path, b);
}

VideoEntry ReadVideoEntry(const std::string& path) {
  const SampleBytes b = ReadFile(path);
  VideoEntry found;
  const std::optional<VideoTrack> track = FindVideoTrack(b);
  if (!track) return found;
  found.type = track->entry.type;
  // Children are read from behind the 78 bytes of visual entry fields. A file with no video track
  // gives an empty type and an empty list.
  for (const Box& child : Children(b, track->entry.payload() + kVisualEntryFields, track->entry.end()))
    found.children.push_back(child.type);
  return found;
}

}  // namespace testing_support
