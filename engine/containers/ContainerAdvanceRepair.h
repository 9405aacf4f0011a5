// The skeleton shared by the AVI, FLV, MKV and MTS repairers: pause and stop
// flags, the borrowed log and delegate, the two input paths.
#pragma once

#include <atomic>
#include <string>

#include "IAdvanceVideoRepair.h"
#include "KQLog.h"

class ContainerAdvanceRepair : public IAdvanceVideoRepair {
 public:
  void SetDelegate(IVideoRepairDelegate* delegate) override { delegate_ = delegate; }
  void Pause(int) override { paused_ = true; }
  void Resume(int) override { paused_ = false; }
  void Stop(int) override {
    paused_ = false;
    stopped_ = true;
  }
  void SetLog(KQLog* log) override { log_ = log; }
  void SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) override;
  void Destroy() override {
    Stop(kRepairKind);
    CloseFiles();
  }

 protected:
  ContainerAdvanceRepair() = default;
  ~ContainerAdvanceRepair() = default;

  // Closes the descriptors the repairer keeps open between Repair and GetRepairedVideo.
  virtual void CloseFiles() = 0;

  // Sleeps in 500 ms steps while paused; returns false when a stop was asked for.
  bool WaitWhilePaused() const;
  bool IsStopped() const { return stopped_; }
  void ClearStop() { stopped_ = false; }
  void Notify(unsigned percent) const {
    if (delegate_) delegate_->OnNotify(kNotifyRepairProgress, percent, 0, nullptr);
  }

  std::atomic<bool> paused_{false};
  std::atomic<bool> stopped_{true};
  KQLog* log_ = nullptr;
  IVideoRepairDelegate* delegate_ = nullptr;
  std::wstring damagedPath_;
  std::wstring samplePath_;
};
