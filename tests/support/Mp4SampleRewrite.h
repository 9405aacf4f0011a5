// Byte-level rewrites of an MP4 file that ffmpeg cannot write itself: the
// video samples rewritten one by one (units added, length fields narrowed),
// with the media data and every track's sample table moved to match, and a
// sample entry renamed and given one more box. The movie box must follow
// the media data, as ffmpeg writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

using SampleBytes = std::vector<uint8_t>;

// Rewrites each sample of the first video track; offsets of all tracks and
// the video sizes follow. newLengthSize (1, 2 or 4), when not 0, is written
// into the video's avcC or hvcC as lengthSizeMinusOne + 1.
void RewriteVideoSamples(const std::string& path, const std::function<SampleBytes(const SampleBytes&)>& rewrite,
                         int newLengthSize = 0);

// The units of a sample with lengthSize-byte prefixes, each without its prefix.
std::vector<SampleBytes> SplitUnits(const SampleBytes& sample, int lengthSize);
// The units joined again with lengthSize-byte prefixes; a unit too long for
// them fails the test.
SampleBytes JoinUnits(const std::vector<SampleBytes>& units, int lengthSize);

// Renames the first video track's sample entry to entryType and appends a
// box of boxType with the given payload inside it.
void ExtendVideoEntry(const std::string& path, const char (&entryType)[5], const char (&boxType)[5],
                      const SampleBytes& payload);

// The first video track's sample entry of a file: its type and the types of
// the boxes inside it, in order.
struct VideoEntry {
  std::string type;
  std::vector<std::string> children;
};
VideoEntry ReadVideoEntry(const std::string& path);

}  // namespace testing_support
