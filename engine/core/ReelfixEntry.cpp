#include "core/VideoRepairManager.h"

extern "C" __attribute__((visibility("default"))) long InitReelfix(IVideoRepairManager** manager) {
  if (manager) *manager = new VideoRepairManager();
  return 0;
}
