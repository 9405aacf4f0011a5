// Advanced repair of Matroska files whose start is destroyed: the bytes in
// front of the first surviving top-level element come from a healthy sample
// of the same device, and the damaged file supplies the rest.
#pragma once

#include <cstdint>
#include <string>

#include "ContainerAdvanceRepair.h"
#include "InputFile.h"

namespace kq {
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
  int64_t foundPosition() const { return m_foundPosition; }
  uint32_t foundElement() const { return m_foundElement; }

 protected:
  void CloseFiles() override;

 private:
  // Finds the sample's Segment, SeekHead, Info and first Cluster; unusable
  // when it is not media libavformat can open.
  RepairOutcome AnalyzeSampleVideo();
  // Finds the damaged file's first surviving element.
  void ScanDamagedVideo();
  int64_t SamplePositionOf(uint32_t element) const;

  RepairOutcome WriteSamplePrefix(kq::RepairOutputFile& output, int64_t& segmentSizeAt, int& segmentSizeWidth);
  RepairOutcome WriteSegmentBody(kq::RepairOutputFile& output, int64_t from);
  RepairOutcome WriteCutCluster(kq::RepairOutputFile& output, int64_t at, int64_t& next);
  int64_t FindNextElement(int64_t from);
  void VoidSampleIndexes(kq::RepairOutputFile& output, int64_t prefixLength);

  int64_t m_foundPosition = 0;
  uint32_t m_foundElement = 0;
  int64_t m_damagedSize = 0;
  int64_t m_sampleSegmentPosition = 0;
  int64_t m_sampleSeekHeadPosition = 0;
  int64_t m_sampleInfoPosition = 0;
  int64_t m_sampleClusterPosition = 0;
  kq::InputFile m_damaged;
  kq::InputFile m_sample;
};
