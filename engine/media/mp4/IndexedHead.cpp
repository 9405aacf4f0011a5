/*
 * Builds the bytes that go in front of a damaged file's frames: an ftyp, a moov describing each
 * track's samples, and the header of a 64-bit mdat whose data follows. Track sample offsets count
 * from the first byte after that head. The moov is therefore built twice: once with a shift of 0
 * only to learn its size, then with every co64 offset raised by the full size of the head. Each
 * track becomes one trak with its edit list and sample tables, and any track that fails the
 * consistency checks yields an empty head.
 */
#include "mp4/IndexedHead.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace media::mp4 {

namespace {

constexpr uint32_t kMdatHeaderBytes = 16;  // 64-bit size: the damaged file may pass 4 GB

// A big-endian writer: begin leaves a zero size and returns its position, and end writes the box's
// byte count there, so boxes must end innermost first.
class BoxBuilder {
 public:
  std::vector<uint8_t> bytes;

  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    u32(static_cast<uint32_t>(v));
  }
  void fourCC(const char (&code)[5]) { raw(reinterpret_cast<const uint8_t*>(code), 4); }
  void raw(const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }
  void zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }

  size_t begin(const char (&type)[5]) {
    const size_t at = bytes.size();
    u32(0);
    fourCC(type);
    return at;
  }
  size_t beginFull(const char (&type)[5], uint8_t version, uint32_t flags) {
    const size_t at = begin(type);
    // The version goes in the top byte and the flags in the low 24 bits.
    u32((uint32_t{version} << 24) | (flags & 0xffffff));
    return at;
  }
  void end(size_t at) {
    const auto size = static_cast<uint32_t>(bytes.size() - at);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
};

// The unity matrix: 1.0 in 16.16 on the first two diagonal entries and 1.0 in 2.30 (0x40000000) on
// the last.
void matrix(BoxBuilder& b) {
  for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.u32(v);
}

// Rounded up: an edit a tick too short would leave the last frame out.
int64_t rescaleUp(int64_t value, uint32_t from, uint32_t to) {
  if (from == 0) return 0;
  // Ceiling division in 128 bits, so value * to cannot overflow: 1001 ticks rescaled from 30000 to
  // 44100 is 1471.47, written as 1472.
  const __int128 scaled = (static_cast<__int128>(value) * to + from - 1) / from;
  return static_cast<int64_t>(scaled);
}

uint64_t sampleCount(const IndexedTrack& t) {
  if (t.constantSampleSize == 0) return t.sizes.size();
  return std::accumulate(t.samplesPerEntry.begin(), t.samplesPerEntry.end(), uint64_t{0});
}

uint64_t mediaDuration(const IndexedTrack& t) {
  // Constant-size samples each last one tick, which matches the single stts entry written for
  // them.
  if (t.constantSampleSize != 0) return sampleCount(t);
  return std::accumulate(t.durations.begin(), t.durations.end(), uint64_t{0});
}

// How long the track shows its media: from mediaStart to the end of its
// last shown sample.
int64_t shownDuration(const IndexedTrack& t) {
  int64_t end = static_cast<int64_t>(mediaDuration(t));
  if (!t.compositionOffsets.empty()) {
    int64_t decode = 0;
    for (size_t i = 0; i < t.durations.size(); ++i) {
      // A reordered sample can show after the last decode end. Durations 10, 10, 10 with offsets
      // 0, 20, 0 reach 40, and a mediaStart of 20 leaves 20.
      end = std::max(end, decode + t.compositionOffsets[i] + t.durations[i]);
      decode += t.durations[i];
    }
  }
  return std::max<int64_t>(0, end - t.mediaStart);
}

// Equal values in a row, as (count, value) pairs.
template <typename Value>
std::vector<std::pair<uint32_t, Value>> runsOf(const std::vector<Value>& values) {
  // For example, 5, 5, 7 gives (2, 5) and (1, 7).
  std::vector<std::pair<uint32_t, Value>> runs;
  for (const Value& v : values) {
    if (!runs.empty() && runs.back().second == v)
      ++runs.back().first;
    else
      runs.emplace_back(1, v);
  }
  return runs;
}

void writeTimeToSample(BoxBuilder& b, const IndexedTrack& t) {
  const size_t at = b.beginFull("stts", 0, 0);
  // count, duration
  const auto runs = t.constantSampleSize != 0
                        ? std::vector<std::pair<uint32_t, uint32_t>>{{static_cast<uint32_t>(sampleCount(t)), 1}}
                        : runsOf(t.durations);
  b.u32(static_cast<uint32_t>(runs.size()));
  for (const auto& [count, duration] : runs) {
    b.u32(count);
    b.u32(duration);
  }
  b.end(at);
}

void writeCompositionOffsets(BoxBuilder& b, const IndexedTrack& t) {
  // No ctts is written when every offset is 0 or there are none. Version 1 is used when any offset
  // is negative, so readers take the entries as signed.
  if (std::all_of(t.compositionOffsets.begin(), t.compositionOffsets.end(), [](int32_t v) { return v == 0; })) return;
  const bool negative =
      std::any_of(t.compositionOffsets.begin(), t.compositionOffsets.end(), [](int32_t v) { return v < 0; });
  const size_t at = b.beginFull("ctts", negative ? 1 : 0, 0);
  const auto runs = runsOf(t.compositionOffsets);
  b.u32(static_cast<uint32_t>(runs.size()));
  for (const auto& [count, offset] : runs) {
    b.u32(count);
    b.u32(static_cast<uint32_t>(offset));
  }
  b.end(at);
}

void writeSampleTables(BoxBuilder& b, const IndexedTrack& t, uint64_t shift) {
  const size_t stbl = b.begin("stbl");
  const size_t stsd = b.beginFull("stsd", 0, 0);
  b.u32(1);
  b.raw(t.sampleEntry.data(), t.sampleEntry.size());
  b.end(stsd);
  writeTimeToSample(b, t);
  writeCompositionOffsets(b, t);
  // A missing stss means every sample is a sync sample, so it is written only for video that has
  // non-sync frames.
  if (t.video && !t.allSync) {
    const size_t stss = b.beginFull("stss", 0, 0);
    b.u32(static_cast<uint32_t>(t.syncSamples.size()));
    for (uint32_t n : t.syncSamples) b.u32(n);
    b.end(stss);
  }
  // Every entry is a chunk of its own: the frames lie where the damaged file
  // has them, with whatever was between them left where it is.
  const size_t stsc = b.beginFull("stsc", 0, 0);
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // first chunk, samples per chunk
  for (size_t i = 0; i < t.offsets.size(); ++i) {
    const uint32_t samples = t.constantSampleSize != 0 ? t.samplesPerEntry[i] : 1;
    // stsc adds a new entry only where the samples per chunk change, with 1-based chunk numbers:
    // 1024, 1024, 512 give (1, 1024) and (3, 512).
    if (runs.empty() || runs.back().second != samples) runs.emplace_back(static_cast<uint32_t>(i + 1), samples);
  }
  b.u32(static_cast<uint32_t>(runs.size()));
  for (const auto& [first, samples] : runs) {
    b.u32(first);
    b.u32(samples);
    b.u32(1);
  }
  b.end(stsc);
  const size_t stsz = b.beginFull("stsz", 0, 0);
  // Constant size writes one size and a count, with no table.
  if (t.constantSampleSize != 0) {
    b.u32(t.constantSampleSize);
    b.u32(static_cast<uint32_t>(sampleCount(t)));
  } else {
    b.u32(0);
    b.u32(static_cast<uint32_t>(t.sizes.size()));
    for (uint32_t size : t.sizes) b.u32(size);
  }
  b.end(stsz);
  const size_t co64 = b.beginFull("co64", 0, 0);
  b.u32(static_cast<uint32_t>(t.offsets.size()));
  // shift turns positions in the appended data into file offsets.
  for (uint64_t offset : t.offsets) b.u64(offset + shift);
  b.end(co64);
  b.end(stbl);
}

void writeEdits(BoxBuilder& b, const IndexedTrack& t, uint32_t movieScale) {
  // No edit list is written when the media starts at 0 with no delay.
  if (t.mediaStart == 0 && t.startDelay == 0) return;
  const size_t edts = b.begin("edts");
  const size_t elst = b.beginFull("elst", 1, 0);
  b.u32(t.startDelay > 0 ? 2 : 1);
  // A delay becomes an empty edit placed first, with its length rescaled to the movie's clock.
  if (t.startDelay > 0) {
    b.u64(static_cast<uint64_t>(rescaleUp(t.startDelay, t.timeScale, movieScale)));
    b.u64(static_cast<uint64_t>(-1));  // nothing plays
    b.u32(0x10000);
  }
  b.u64(static_cast<uint64_t>(rescaleUp(shownDuration(t), t.timeScale, movieScale)));
  // The media time stays in the track's own time scale; only the edit durations use the movie's.
  b.u64(static_cast<uint64_t>(t.mediaStart));
  b.u32(0x10000);
  b.end(elst);
  b.end(edts);
}

int64_t movieDuration(const IndexedTrack& t, uint32_t movieScale) {
  return rescaleUp(t.startDelay + shownDuration(t), t.timeScale, movieScale);
}

void writeTrack(BoxBuilder& b, const IndexedTrack& t, uint32_t id, uint32_t movieScale, uint64_t shift) {
  const size_t trak = b.begin("trak");
  const size_t tkhd = b.beginFull("tkhd", 1, 0x3);  // enabled, in the movie
  // Creation and modification times are 0, followed by the id, a reserved word and the duration in
  // movie ticks.
  b.u64(0);
  b.u64(0);
  b.u32(id);
  b.u32(0);
  b.u64(static_cast<uint64_t>(movieDuration(t, movieScale)));
  b.zeros(8);
  b.u16(0);                      // layer
  b.u16(t.video ? 0 : 1);        // alternate group
  b.u16(t.video ? 0 : 0x100);    // volume
  b.u16(0);
  matrix(b);
  // Width and height are in 16.16 fixed point; sound tracks have none.
  b.u32(t.video ? uint32_t{t.width} << 16 : 0);
  b.u32(t.video ? uint32_t{t.height} << 16 : 0);
  b.end(tkhd);
  writeEdits(b, t, movieScale);

  const size_t mdia = b.begin("mdia");
  const size_t mdhd = b.beginFull("mdhd", 1, 0);
  b.u64(0);
  b.u64(0);
  b.u32(t.timeScale);
  b.u64(mediaDuration(t));
  b.u16(0x55c4);  // "und"
  b.u16(0);
  b.end(mdhd);
  const size_t hdlr = b.beginFull("hdlr", 0, 0);
  b.u32(0);
  if (t.video)
    b.fourCC("vide");
  else
    b.fourCC("soun");
  b.zeros(12);
  const char* name = t.video ? "VideoHandler" : "SoundHandler";
  // The name is written with its terminating zero.
  b.raw(reinterpret_cast<const uint8_t*>(name), std::strlen(name) + 1);
  b.end(hdlr);

  const size_t minf = b.begin("minf");
  if (t.video) {
    const size_t vmhd = b.beginFull("vmhd", 0, 1);
    b.zeros(8);
    b.end(vmhd);
  } else {
    const size_t smhd = b.beginFull("smhd", 0, 0);
    b.zeros(4);
    b.end(smhd);
  }
  const size_t dinf = b.begin("dinf");
  const size_t dref = b.beginFull("dref", 0, 0);
  b.u32(1);
  const size_t url = b.beginFull("url ", 0, 1);  // the data is in this file
  b.end(url);
  b.end(dref);
  b.end(dinf);
  writeSampleTables(b, t, shift);
  b.end(minf);
  b.end(mdia);
  b.end(trak);
}

bool describable(const IndexedTrack& t) {
  // A sample entry needs at least its 8-byte box header, and every per-sample or per-chunk list
  // must match the offsets one to one.
  if (t.timeScale == 0 || t.sampleEntry.size() < 8 || t.offsets.empty() || t.offsets.size() != t.sizes.size())
    return false;
  if (t.mediaStart < 0 || t.startDelay < 0) return false;
  if (t.constantSampleSize != 0) return t.samplesPerEntry.size() == t.offsets.size();
  if (t.durations.size() != t.offsets.size()) return false;
  return t.compositionOffsets.empty() || t.compositionOffsets.size() == t.offsets.size();
}

std::vector<uint8_t> buildMoov(const std::vector<IndexedTrack>& tracks, uint32_t movieScale, uint64_t shift) {
  BoxBuilder b;
  const size_t moov = b.begin("moov");
  const size_t mvhd = b.beginFull("mvhd", 1, 0);
  b.u64(0);
  b.u64(0);
  b.u32(movieScale);
  int64_t longest = 0;
  // The movie lasts as long as its longest track, delay included.
  for (const IndexedTrack& t : tracks) longest = std::max(longest, movieDuration(t, movieScale));
  b.u64(static_cast<uint64_t>(longest));
  b.u32(0x10000);  // rate
  b.u16(0x100);    // volume
  b.zeros(10);
  matrix(b);
  b.zeros(24);
  b.u32(static_cast<uint32_t>(tracks.size() + 1));  // next track id
  b.end(mvhd);
  // Track ids run from 1 to n in the given order, so the next free id is n + 1.
  for (size_t i = 0; i < tracks.size(); ++i) writeTrack(b, tracks[i], static_cast<uint32_t>(i + 1), movieScale, shift);
  b.end(moov);
  return std::move(b.bytes);
}

}  // namespace

std::vector<uint8_t> BuildIndexedHead(const std::vector<IndexedTrack>& tracks, uint64_t dataBytes, bool quickTime) {
  if (tracks.empty()) return {};
  for (const IndexedTrack& t : tracks)
    if (!describable(t)) return {};
  // Sound sets the movie's clock when there is any, so that its start
  // delay, counted in samples, is kept exactly.
  uint32_t movieScale = tracks.front().timeScale;
  // With several sound tracks the last one's scale wins; with none, the first track's scale is
  // used.
  for (const IndexedTrack& t : tracks)
    if (!t.video) movieScale = t.timeScale;

  BoxBuilder ftyp;
  const size_t at = ftyp.begin("ftyp");
  if (quickTime) {
    ftyp.fourCC("qt  ");
    // The major brand comes first, then minor version 0x200, then the compatible brands.
    ftyp.u32(0x200);
    ftyp.fourCC("qt  ");
  } else {
    ftyp.fourCC("isom");
    ftyp.u32(0x200);
    ftyp.fourCC("isom");
    ftyp.fourCC("mp41");
  }
  ftyp.end(at);

  // The offsets' width does not depend on their values: the first pass
  // only measures.
  const size_t moovBytes = buildMoov(tracks, movieScale, 0).size();
  // This is the file offset of the first data byte: an isom ftyp of 24 bytes and a 1000-byte moov
  // give 1040.
  const uint64_t shift = ftyp.bytes.size() + moovBytes + kMdatHeaderBytes;
  std::vector<uint8_t> head = std::move(ftyp.bytes);
  const std::vector<uint8_t> moov = buildMoov(tracks, movieScale, shift);
  head.insert(head.end(), moov.begin(), moov.end());
  BoxBuilder mdat;
  mdat.u32(1);
  mdat.fourCC("mdat");
  // The mdat's size counts its own 16-byte header; the data itself is not part of the returned
  // head.
  mdat.u64(kMdatHeaderBytes + dataBytes);
  head.insert(head.end(), mdat.bytes.begin(), mdat.bytes.end());
  return head;
}

}  // namespace media::mp4
