// Which repairer handles which extension. The manager passes lower-cased
// extensions; each test compares the whole text.
#include "containers/MkvAdvanceRepair.h"
#include "containers/MtsAdvanceRepair.h"
#include "core/VideoRepairFactory.h"

IAdvanceVideoRepair* CreateAdvanceRepairer(const std::wstring& extension, VideoRepairFactory& factory) {
  (void)factory;
  if (extension == L"mts") return new MtsAdvanceRepair();
  if (extension == L"m2ts") return new MtsAdvanceRepair();
  if (extension == L"mkv") return new MkvAdvanceRepair();
  return nullptr;
}
