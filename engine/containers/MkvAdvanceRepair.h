// Advanced repair of Matroska files whose start is destroyed: the bytes in
// front of the first surviving top-level element come from a healthy sample
// of the same device, and the damaged file supplies the rest.
#pragma once

#include <cstdint>
#include <string>

#include "ContainerAdvanceRepair.h"
#include "InputFile.h"

namespace containers {
class RepairOutputFile;
}

class MkvAdvanceRepair : public ContainerAdvanceRepair {
 public:
  MkvAdvanceRepair() = default;

  std::wstring GetExtension() override { return L"mkv"; }
  int Repair() override;
  std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption option) override;

  // Where the scan of the damaged file stopped: the position and ID of its
  // first surviving element (Segment, SeekHead, Info, or failing those a
  // Cluster); 0 when none was found.
  int64_t foundPosition() const { return foundPosition_; }
  uint32_t foundElement() const { return foundElement_; }

 protected:
  void CloseFiles() override;

 private:
  // Finds the sample's Segment, SeekHead, Info and first Cluster; unusable
  // when it is not media libavformat can open.
  RepairOutcome AnalyzeSampleVideo();
  // Finds the damaged file's first surviving element.
  void ScanDamagedVideo();
  int64_t SamplePositionOf(uint32_t element) const;

  RepairOutcome WriteSamplePrefix(containers::RepairOutputFile& output, int64_t& segmentSizeAt, int& segmentSizeWidth);
  RepairOutcome WriteSegmentBody(containers::RepairOutputFile& output, int64_t from);
  RepairOutcome WriteCutCluster(containers::RepairOutputFile& output, int64_t at, int64_t& next);
  int64_t FindNextElement(int64_t from);
  void VoidSampleIndexes(containers::RepairOutputFile& output, int64_t prefixLength);

  int64_t foundPosition_ = 0;
  uint32_t foundElement_ = 0;
  int64_t damagedSize_ = 0;
  int64_t sampleSegmentPosition_ = 0;
  int64_t sampleSeekHeadPosition_ = 0;
  int64_t sampleInfoPosition_ = 0;
  int64_t sampleClusterPosition_ = 0;
  util::InputFile damaged_;
  util::InputFile sample_;
};
