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
  void setMp4File(const std::string& path) { mp4File = path; }
  // Learns the sample afresh. True when the file opened and the box reader
  // accepted it, whatever tracks it holds.
  bool parse();

  // What the last parse() learned, as the repair uses it. A codec's set-up
  // record is kept only for the codec in use; the codecs are none until a
  // track of a known one is read.
  const Mp4RepairConfig& learned() const { return learned_; }
  NumericValue getIdrNumericValue() const { return {learned_.idrMin, learned_.idrMax, learned_.idrAvg}; }
  NumericValue getNonIdrNumericValue() const { return {learned_.nonIdrMin, learned_.nonIdrMax, learned_.nonIdrAvg}; }

 private:
  void readTrack(Mp4BoxReader* reader, int32_t track);
  void parseNumericValue(Mp4BoxReader* reader);
  void parseH264NumericValue(Mp4BoxReader* reader);
  void parseH265NumericValue(Mp4BoxReader* reader);
  void parseProResNumericValue(Mp4BoxReader* reader);
  void setNumericValues(const NumericValue& idr, const NumericValue& nonIdr);
  void collectRawBlocks(Mp4BoxReader* reader);
  void learnOtherPictureSizes(Mp4BoxReader* reader);
  void keepRecordsOfTheCodecsInUse();

  std::string mp4File;
  Mp4RepairConfig learned_;
  // The tracks whose codecs the repair rebuilds (-1: none).
  int32_t videoTrack_ = -1;
  int32_t audioTrack_ = -1;
  // The picture track chosen before the tracks are read (-1: none known).
  int32_t mainVideo_ = -1;
};

}  // namespace media::mp4
