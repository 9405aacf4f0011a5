#include "core/ChildProcess.h"
#include "core/PendingFiles.h"
#include "core/VideoRepairManager.h"

extern "C" __attribute__((visibility("default"))) long InitReelfix(IVideoRepairManager** manager) {
  if (manager) *manager = new VideoRepairManager();
  return 0;
}

extern "C" __attribute__((visibility("default"))) void ReelfixDiscardUnfinished(void) {
  // Children first: a running ffmpeg would otherwise create its output again.
  kq::KillChildrenNow();
  kq::RemovePendingFilesNow();
}
