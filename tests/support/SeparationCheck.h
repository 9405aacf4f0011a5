// Ground truth for frame separation: learn the configuration from a sample
// the way the repair does, scan a damaged copy, and compare the found frames
// with the packets ffprobe lists for the healthy original.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp4/FrameInfo.h"
#include "mp4/Mp4RepairConfig.h"

namespace testing_support {

// What Mp4Inspector teaches, copied into a configuration; null when the
// sample cannot be parsed.
std::shared_ptr<media::mp4::Mp4RepairConfig> ConfigFromSample(const std::string& samplePath);

// A byte range [begin, end) of the original file.
struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;
};

struct StreamMatch {
  size_t surviving = 0;  // truth packets lying wholly in an intact range
  size_t matched = 0;    // of those, found with the same offset and size
  size_t fragments = 0;  // found frames inside a packet that the damage cut: surviving parts of it
  size_t invented = 0;   // found frames wholly in an intact range that match no packet
  std::vector<FrameInfo> inventedFrames;
  double share() const { return surviving ? double(matched) / double(surviving) : 1.0; }
};

// Compares found frames with one stream's packets inside the intact ranges.
// A truth packet that runs past the end of the damaged file counts as ending
// there (the separator shortens such a frame to the file's end).
StreamMatch CompareFrames(const std::vector<FrameInfo>& found, const std::vector<ByteRange>& truth,
                          const std::vector<ByteRange>& intact, uint64_t damagedSize);
// Contiguous packets merged into one range each (PCM chunks: ffprobe splits
// a chunk into packets, the separator keeps it whole).
std::vector<ByteRange> MergeAdjacent(const std::vector<ByteRange>& packets);

// The sound chunks of a file's first PCM track, as its chunk tables place
// them: the separator's unit for PCM. Packets that a demuxer cuts a chunk
// into, merged by adjacency, would also merge two chunks that follow each
// other with no video between them.
std::vector<ByteRange> PcmChunksOf(const std::string& path);

// Offset and size of the first top-level box of a type, or {0, 0}.
ByteRange FindTopLevelBox(const std::string& path, const char type[4]);

}  // namespace testing_support
