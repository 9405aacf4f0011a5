// Advanced repair of MPEG transport streams (.mts, .m2ts, .ts): the packet layout
// comes from a healthy sample, and the runs of correctly spaced packets of
// the damaged file are written one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ContainerAdvanceRepair.h"
#include "InputFile.h"
#include "TsPacket.h"
#include "VideoFragment.h"

class MtsAdvanceRepair : public ContainerAdvanceRepair {
 public:
  MtsAdvanceRepair() = default;

  // "mts" until a damaged path is given, then that path's extension, lower-cased.
  std::wstring GetExtension() override { return extension_; }
  void SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) override;
  int Repair() override;
  std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption option) override;

  // Records the run of good packets whose first sync byte is at `position`;
  // returns where the scan goes on (-1 when `position` lies before the first
  // possible packet).
  int64_t AnalyzeContinueFragment(int64_t position);

  int syncOffset() const { return layout_.syncOffset; }
  int packetSize() const { return layout_.packetSize; }
  const std::vector<_VideoFragment>& fragments() const { return fragments_; }

 protected:
  void CloseFiles() override;

 private:
  RepairOutcome AnalyzeSampleVideo();
  void ScanDamagedVideo();
  // Leaves out packets that no decoder can use: video before the first key
  // frame of its stream, and, when the file was cut in the middle of a
  // packet, the unfinished last PES of each stream.
  void DropUndecodableVideo();
  void DropPackets(const std::vector<int64_t>& packetStarts);

  ts::PacketLayout layout_{0, 0};
  std::wstring extension_ = L"mts";
  util::InputFile damaged_;
  util::InputFile sample_;
  int64_t damagedSize_ = 0;
  bool endsInCutPacket_ = false;
  std::vector<_VideoFragment> fragments_;
};
