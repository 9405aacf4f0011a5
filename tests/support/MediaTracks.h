// The first video or audio track of a real file as libavformat sees it: the
// codec set-up record (extradata: avcC/hvcC body or AudioSpecificConfig for
// MP4 inputs) and where every sample lies in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct TrackSample {
  int64_t pos = -1;
  int size = 0;
  bool key = false;
  int64_t pts = 0;  // presentation time, in the stream's time base
};

struct MediaTrack {
  bool found = false;
  std::string codec;  // "h264", "hevc", "aac" ...
  std::vector<uint8_t> extradata;
  int width = 0;  // picture size the container announces
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  std::vector<TrackSample> samples;
};

MediaTrack ReadVideoTrack(const std::string& path);
MediaTrack ReadAudioTrack(const std::string& path);

// The bytes of one sample, read from the file at its position.
std::vector<uint8_t> SampleBytes(const std::vector<uint8_t>& file, const TrackSample& sample);

}  // namespace testing_support
