// Advanced repair of MPEG transport streams (.mts, .m2ts, .ts): the packet layout
// comes from a healthy sample, and the runs of correctly spaced packets of
// the damaged file are written one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ContainerAdvanceRepair.h"
#include "TsPacket.h"
#include "VideoFragment.h"
#include "InputFile.h"

class MtsAdvanceRepair : public ContainerAdvanceRepair {
 public:
  MtsAdvanceRepair() = default;

  // "mts" until a damaged path is given, then that path's extension, lower-cased.
  std::wstring GetExtension() override { return m_extension; }
  void SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) override;
  int Repair() override;
  std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption option) override;

  // Records the run of good packets whose first sync byte is at `position`;
  // returns where the scan goes on (-1 when `position` lies before the first
  // possible packet).
  int64_t AnalyzeContinueFragment(int64_t position);

  int syncOffset() const { return m_layout.syncOffset; }
  int packetSize() const { return m_layout.packetSize; }
  const std::vector<_VideoFragment>& fragments() const { return m_fragments; }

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

  kq::ts::PacketLayout m_layout{0, 0};
  std::wstring m_extension = L"mts";
  kq::InputFile m_damaged;
  kq::InputFile m_sample;
  int64_t m_damagedSize = 0;
  bool m_endsInCutPacket = false;
  std::vector<_VideoFragment> m_fragments;
};
