// Which repairer handles which extension. The manager passes lower-cased
// extensions; each test compares the whole text.
#include "core/VideoRepairFactory.h"

IAdvanceVideoRepair* CreateAdvanceRepairer(const std::wstring& extension, VideoRepairFactory& factory) {
  (void)extension;
  (void)factory;
  return nullptr;
}
