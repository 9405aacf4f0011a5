// Which repairer handles which extension. The manager passes lower-cased
// extensions; each test compares the whole text.
#include "containers/AviAdvanceRepair.h"
#include "containers/FlvAdvanceRepair.h"
#include "containers/MkvAdvanceRepair.h"
#include "containers/MtsAdvanceRepair.h"
#include "core/VideoRepairFactory.h"
#include "media/mp4/Mp4AdvanceVideoRepair.h"

IAdvanceVideoRepair* CreateAdvanceRepairer(const std::wstring& extension, VideoRepairFactory& factory) {
  // Container repairers live for the whole process, as the factory keeps them.
  if (extension == L"flv") return new FlvAdvanceRepair();
  if (extension == L"avi") return new AviAdvanceRepair();
  if (extension == L"mts") return new MtsAdvanceRepair();
  if (extension == L"m2ts") return new MtsAdvanceRepair();
  if (extension == L"ts") return new MtsAdvanceRepair();  // broadcast and recorder captures
  if (extension == L"mkv") return new MkvAdvanceRepair();
  // The MP4 repairer releases itself in Destroy and unregisters from the factory first.
  if (extension == L"mp4") return new Mp4AdvanceVideoRepair(&factory);
  if (extension == L"mov") return new Mp4AdvanceVideoRepair(&factory);
  if (extension == L"3gp") return new Mp4AdvanceVideoRepair(&factory);
  if (extension == L"m4v") return new Mp4AdvanceVideoRepair(&factory);
  return nullptr;
}
