// The symbols Reelfix.so exports: the manager, composed with the table of
// advanced repairers, the last-moment clean-up for a host that quits at once,
// the host's request for the notification texts, and the discard of a
// repaired copy the host no longer needs.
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

extern "C" __attribute__((visibility("default"))) void ReelfixEnableTextNotifications(IVideoRepairManager* manager) {
  // Every manager a host holds came from InitReelfix above.
  if (manager) static_cast<VideoRepairManager*>(manager)->PassTextsToHost();
}

extern "C" __attribute__((visibility("default"))) int ReelfixDiscardRepaired(IVideoRepairManager* manager,
                                                                             const wchar_t* videoPath) {
  return manager ? static_cast<VideoRepairManager*>(manager)->DiscardRepaired(videoPath) : -1;
}
