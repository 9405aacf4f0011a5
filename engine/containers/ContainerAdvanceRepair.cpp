/*
 * Stores the two input paths, with null taken as empty, and parks a worker thread while paused.
 */
#include "ContainerAdvanceRepair.h"

#include <chrono>
#include <thread>

void ContainerAdvanceRepair::SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) {
  damagedPath_ = damagedPath ? damagedPath : L"";
  samplePath_ = samplePath ? samplePath : L"";
  KQ_LOG(log_, kDebug, "Start ", "SetVideoPath");
}

bool ContainerAdvanceRepair::WaitWhilePaused() const {
  while (paused_ && !stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // stopped_ starts true, so this returns false until a repair calls ClearStop.
  return !stopped_;
}
