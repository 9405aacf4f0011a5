// The two symbols Reelfix.so exports: the manager, composed with the table of
// advanced repairers, and the last-moment clean-up for a host that quits at once.
#include "ChildProcess.h"
#include "PendingFiles.h"
#include "RepairerTable.h"
#include "VideoRepairManager.h"

extern "C" __attribute__((visibility("default"))) long InitReelfix(IVideoRepairManager** manager) {
  if (manager) *manager = new VideoRepairManager(ReelfixRepairers());
  return 0;
}

extern "C" __attribute__((visibility("default"))) void ReelfixDiscardUnfinished(void) {
  // Children first: a running ffmpeg would otherwise create its output again.
  util::KillChildrenNow();
  util::RemovePendingFilesNow();
}
