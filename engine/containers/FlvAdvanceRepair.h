// Advanced repair of FLV files: the runs of intact tags of the damaged file
// behind the healthy sample's file header. A tag is intact when its trailing
// previous-tag-size field repeats its length (Adobe FLV file format, E.4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ContainerAdvanceRepair.h"
#include "InputFile.h"
#include "RepairOutputFile.h"
#include "VideoFragment.h"

class FlvAdvanceRepair final : public ContainerAdvanceRepair {
 public:
  FlvAdvanceRepair() = default;
  ~FlvAdvanceRepair() { CloseFiles(); }

  std::wstring GetExtension() override { return L"flv"; }
  // 0 when the scan ran; -1 for an empty path or an unreadable damaged file;
  // -2 for a missing or unusable sample.
  int Repair() override;
  std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption option) override;

  // Walks one run of tags from `start`; its end, or -1 when `start` is at or
  // beyond the end of the file.
  int64_t AnalyzeFlvTags(int64_t start);

  const std::vector<_VideoFragment>& fragments() const { return fragments_; }

 protected:
  void CloseFiles() override;

 private:
  struct TagHead {
    uint8_t type = 0;
    uint32_t dataSize = 0;
    uint32_t timestamp = 0;
    uint8_t first[2] = {};  // the first data bytes: codec and packet type
  };

  RepairOutcome LoadSample();
  void Scan();
  bool TagAt(const util::InputFile& file, int64_t pos, TagHead& head) const;
  bool KeepTag(const TagHead& head);
  std::vector<uint8_t> ConfigTagsFor(uint32_t timestamp) const;

  util::InputFile damaged_;
  util::InputFile sample_;
  int64_t damagedSize_ = 0;
  std::vector<_VideoFragment> fragments_;
  std::vector<uint8_t> sampleHeader_;       // FLV header and the first previous-tag-size
  std::vector<uint8_t> sampleVideoConfig_;  // whole tags, trailer included; empty when none
  std::vector<uint8_t> sampleAudioConfig_;
  bool dropLeadingInterFrames_ = true;
  bool videoKeySeen_ = false;
  bool videoFrameKept_ = false;
  bool audioFrameKept_ = false;
  bool videoConfigFirst_ = false;  // the damaged file's own config precedes its first kept frame
  bool audioConfigFirst_ = false;
  int droppedLeading_ = 0;
  bool firstTimestampKnown_ = false;
  uint32_t firstTimestamp_ = 0;
};
