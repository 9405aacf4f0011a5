// Decodes the start of a repaired file to tell whether the sample fitted it.
// A repair that takes its parameter sets from another camera's clip still
// writes a file that opens, but nearly every picture in it fails to decode.
#pragma once

#include <string>

namespace kq {

struct DecodeHealth {
  int framesTried = 0;        // video packets handed to the decoder
  int framesBad = 0;          // of those, refused by the decoder or decoded with errors
  bool hasVideo = false;      // the file opened and named a video stream
  bool noDecoder = false;     // ... that no decoder here can read: nothing was tried
  bool setUpRefused = false;  // ... whose decoder refused its set-up (extradata)
  int picturesDecoded = 0;    // pictures that came out of the decoder whole
  int videoPackets = 0;       // video packets read, lead-in included
  bool reachedEnd = false;    // the file ended within the budget: videoPackets is its count
};

// Decodes the first `seconds` of the file's video stream, and at most a
// bounded number of pictures so that a 4K file is judged as fast as a small
// one. A file that cannot be opened, or has no decodable video, tries nothing.
DecodeHealth CheckDecoding(const std::string& utf8Path, double seconds);

// Whether a file holds video: kUnknown when it does not open or names no
// stream at all (a damaged file that lost its header).
enum class HoldsVideo { kYes, kNo, kUnknown };
HoldsVideo FindVideo(const std::string& utf8Path);

// True when so many pictures failed that the sample cannot belong to the
// same camera settings as the damaged file.
bool SampleLooksWrong(const DecodeHealth& health);

}  // namespace kq
