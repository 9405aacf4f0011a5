// Reads the healthy sample the user supplies and learns what the later
// stages need to recognise and rebuild frames of the same device: codecs and
// their set-up records, picture size, frame rate, key and non-key sample size
// statistics, and the first bytes that its video units and AAC frames begin with.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "mp4/Mp4BoxReader.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// The distinct three bytes at byte pos of every sample of a track, in sample
// order until a sample is missing, too small or 4 MiB or larger.
std::set<RawBlock> getSampleRaw3Bytes(Mp4BoxReader* reader, int32_t track, uint32_t pos);

class Mp4Inspector {
 public:
  enum { kAudioNone = 0, kAudioAac = 1, kAudioPcm = 2 };
  enum { kVideoNone = 0, kVideoAvc = 1, kVideoHevc = 2 };

  void setMp4File(const std::string& path) { mp4File = path; }
  // True when the file opened and the box reader accepted it, whatever
  // tracks it holds.
  bool parse();

  int getVideoType() const { return videoType; }
  int getAudioType() const { return audioType; }
  NumericValue getIdrNumericValue() const { return idrValue; }
  NumericValue getNonIdrNumericValue() const { return nonIdrValue; }
  const std::set<RawBlock>& getVideoRawBlocks() const { return videoRawBlocks; }
  const std::set<RawBlock>& getAudioRawBlocks() const { return audioRawBlocks; }
  std::shared_ptr<AVCDecoderConfigurationRecord> getAvcConfig() const { return avcConfig; }
  std::shared_ptr<HEVCDecoderConfigurationRecord> getHevcConfig() const { return hevcConfig; }
  // The video track's avcC/hvcC payload as stored.
  const std::vector<uint8_t>& getVideoConfigRecord() const { return videoConfigRecord; }
  std::shared_ptr<AAC> getAacConfig() const { return aacConfig; }
  std::shared_ptr<WavConfig> getWavConfig() const { return wavConfig; }
  double getVideoFrameRate() const { return frameRate; }
  // The video track's clock and its most common frame duration on it: the
  // sample's own frame timing, exact where frameRate is rounded.
  uint64_t getVideoTimeScale() const { return videoTimeScale; }
  uint64_t getVideoFrameDuration() const { return videoFrameDuration; }
  uint16_t getWidth() const { return width; }
  uint16_t getHeight() const { return height; }

 private:
  void readTrack(Mp4BoxReader* reader, int32_t track);
  void parseNumericValue(Mp4BoxReader* reader);
  void parseH264NumericValue(Mp4BoxReader* reader);
  void parseH265NumericValue(Mp4BoxReader* reader);
  void collectRawBlocks(Mp4BoxReader* reader);

  std::string mp4File;
  int32_t audioType = kAudioNone;
  int32_t videoType = kVideoNone;
  double frameRate = 0;
  uint64_t videoTimeScale = 0;
  uint64_t videoFrameDuration = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  NumericValue idrValue;
  NumericValue nonIdrValue;
  std::set<RawBlock> videoRawBlocks;
  std::set<RawBlock> audioRawBlocks;
  std::shared_ptr<AVCDecoderConfigurationRecord> avcConfig;
  std::shared_ptr<HEVCDecoderConfigurationRecord> hevcConfig;
  std::vector<uint8_t> videoConfigRecord;
  std::shared_ptr<AAC> aacConfig;
  std::shared_ptr<WavConfig> wavConfig;
};

}  // namespace media::mp4
