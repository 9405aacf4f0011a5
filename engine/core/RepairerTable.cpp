// Which repairer handles which extension. The manager passes lower-cased
// extensions; each test compares the whole text.
#include "containers/AviAdvanceRepair.h"
#include "containers/FlvAdvanceRepair.h"
#include "containers/MkvAdvanceRepair.h"
#include "containers/MtsAdvanceRepair.h"
#include "core/VideoRepairFactory.h"

IAdvanceVideoRepair* CreateAdvanceRepairer(const std::wstring& extension, VideoRepairFactory& factory) {
  (void)factory;
  // Container repairers live for the whole process, as the factory keeps them.
  if (extension == L"flv") return new FlvAdvanceRepair();
  if (extension == L"avi") return new AviAdvanceRepair();
  if (extension == L"mts") return new MtsAdvanceRepair();
  if (extension == L"m2ts") return new MtsAdvanceRepair();
  if (extension == L"mkv") return new MkvAdvanceRepair();
  return nullptr;
}
