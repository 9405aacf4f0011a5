/*
 * Checks how frames found in a damaged file line up with a healthy file's packets.
 * ConfigFromSample learns a repair configuration from a sample file. CompareFrames sorts found
 * frames into matched, fragment and invented against the true packet ranges. PcmChunksOf reads the
 * chunk ranges of the first uncompressed audio track through the MP4 box reader, and
 * FindTopLevelBox scans top-level box headers on disk.
 */
#include "support/SeparationCheck.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "mp4/Mp4BoxReader.h"
#include "mp4/Mp4Inspector.h"

namespace testing_support {

std::shared_ptr<media::mp4::Mp4RepairConfig> ConfigFromSample(const std::string& samplePath) {
  media::mp4::Mp4Inspector inspector;
  inspector.setMp4File(samplePath);
  // A sample that fails to parse gives null instead of a config.
  if (!inspector.parse()) return nullptr;
  auto config = std::make_shared<media::mp4::Mp4RepairConfig>(inspector.learned());
  return config;
}

namespace {
bool inside(uint64_t begin, uint64_t end, const std::vector<ByteRange>& ranges) {
  for (const ByteRange& r : ranges) {
    // A range counts only when it lies wholly inside a single range, so a range spanning two
    // touching ranges is inside neither.
    if (begin >= r.begin && end <= r.end) return true;
  }
  return false;
}
}  // namespace

// A range is joined to the previous one only when it starts exactly where that one ended, and
// ranges are taken in the given order. For example, [0,10) and [10,20) become [0,20), while [0,10)
// and [12,20) stay apart.
std::vector<ByteRange> MergeAdjacent(const std::vector<ByteRange>& packets) {
  std::vector<ByteRange> merged;
  for (const ByteRange& p : packets) {
    if (!merged.empty() && merged.back().end == p.begin) {
      merged.back().end = p.end;
    } else {
      merged.push_back(p);
    }
  }
  return merged;
}

StreamMatch CompareFrames(const std::vector<FrameInfo>& found, const std::vector<ByteRange>& truth,
                          const std::vector<ByteRange>& intact, uint64_t damagedSize) {
  std::set<std::pair<uint64_t, uint64_t>> foundSet;
  for (const FrameInfo& f : found) foundSet.insert({f.offset, f.size});
  std::set<std::pair<uint64_t, uint64_t>> truthSet;
  StreamMatch match;
  for (ByteRange packet : truth) {
    // A packet that crosses the end of a truncated file is cut at damagedSize. For example,
    // [900,1100) in a 1000-byte file becomes offset 900, size 100.
    if (packet.begin < damagedSize && packet.end > damagedSize) packet.end = damagedSize;
    truthSet.insert({packet.begin, packet.end - packet.begin});
    // Only packets wholly inside intact ranges count as surviving and can be matched.
    if (!inside(packet.begin, packet.end, intact)) continue;
    ++match.surviving;
    if (foundSet.count({packet.begin, packet.end - packet.begin})) ++match.matched;
  }
  std::vector<ByteRange> damagedPackets;
  // Damaged packets keep their uncut ranges here.
  for (const ByteRange& packet : truth) {
    if (!inside(packet.begin, packet.end, intact)) damagedPackets.push_back(packet);
  }
  for (const FrameInfo& f : found) {
    // Found frames outside intact data, or identical to a true packet, are not counted as
    // fragments or invented.
    if (!inside(f.offset, f.offset + f.size, intact) || truthSet.count({f.offset, f.size})) continue;
    // A frame that lies inside a damaged packet is a fragment of it. Any other frame is invented
    // and kept for the report.
    if (inside(f.offset, f.offset + f.size, damagedPackets)) {
      ++match.fragments;
    } else {
      ++match.invented;
      match.inventedFrames.push_back(f);
    }
  }
  return match;
}

namespace {
struct FileStream {
  std::ifstream in;
  // The stream state is cleared after each read, so the failbit from a short read does not make
  // the next seek fail. The return value is the number of bytes actually read.
  static uint32_t read(void* self, void* buffer, uint32_t length) {
    auto& in = static_cast<FileStream*>(self)->in;
    in.read(static_cast<char*>(buffer), length);
    const auto got = in.gcount();
    in.clear();
    return static_cast<uint32_t>(got);
  }
  static uint32_t seek(void* self, uint64_t position) {
    static_cast<FileStream*>(self)->in.seekg(static_cast<std::streamoff>(position));
    return 0;
  }
};
}  // namespace

std::vector<ByteRange> PcmChunksOf(const std::string& path) {
  using namespace media::mp4;
  FileStream stream;
  stream.in.open(path, std::ios::binary);
  Mp4BoxCallbacks callbacks;
  callbacks.read = &FileStream::read;
  callbacks.seek = &FileStream::seek;
  callbacks.userData = &stream;
  Mp4BoxReader* reader = mp4ff_open_read(&callbacks);
  std::vector<ByteRange> chunks;
  if (!reader) return chunks;
  for (const auto& track : reader->tracks) {
    if (track->type != kTrackAudio || track->channelCount == 0 || track->sampleSize == 0) continue;
    const uint8_t entry = track->audioEntryCode;
    if (entry != kBoxSowt && entry != kBoxTwos && entry != kBoxLpcm && entry != kBoxIn24) continue;
    // Bytes per PCM frame: for example, 2 channels of 16-bit samples give 4 bytes.
    const uint64_t bytesPerFrame = uint64_t(track->channelCount) * uint64_t(track->sampleSize) / 8;
    const size_t runs = std::min(track->stscFirstChunks.size(), track->stscSamplesPerChunk.size());
    for (size_t chunk = 0; chunk < track->chunkOffsets.size(); ++chunk) {
      uint64_t samples = 0;
      // stsc runs apply from their 1-based first chunk onward, so the last run whose first chunk
      // is at most chunk + 1 gives the samples per chunk. For example, with runs (1,1024) and
      // (5,512), chunk index 4 gets 512.
      for (size_t i = 0; i < runs && track->stscFirstChunks[i] <= chunk + 1; ++i)
        samples = track->stscSamplesPerChunk[i];
      chunks.push_back({track->chunkOffsets[chunk], track->chunkOffsets[chunk] + samples * bytesPerFrame});
    }
    // Only the first track that passes the PCM checks is used.
    break;
  }
  mp4ff_close(reader);
  // Chunks are returned sorted by start offset, in file order.
  std::sort(chunks.begin(), chunks.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  return chunks;
}

ByteRange FindTopLevelBox(const std::string& path, const char type[4]) {
  std::ifstream in(path, std::ios::binary);
  uint64_t pos = 0;
  while (in) {
    uint8_t header[16];
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(reinterpret_cast<char*>(header), 8)) break;
    // A 32-bit size of 1 means a 64-bit size follows the type. Sizes below 8, including 0, end the
    // scan.
    uint64_t size = (uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header + 8), 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    }
    if (size < 8) break;
    if (std::memcmp(header + 4, type, 4) == 0) return {pos, pos + size};
    pos += size;
  }
  // A box that is not found gives a default-constructed ByteRange.
  return {};
}

}  // namespace testing_support
