// The skeleton shared by the AVI, FLV, MKV and MTS repairers: pause and stop
// flags, the borrowed log and delegate, the two input paths.
#pragma once

#include <atomic>
#include <string>

#include "IAdvanceVideoRepair.h"
#include "KQLog.h"

class ContainerAdvanceRepair : public IAdvanceVideoRepair {
 public:
  void SetDelegate(IVideoRepairDelegate* delegate) override { m_delegate = delegate; }
  void Pause(int) override { m_paused = true; }
  void Resume(int) override { m_paused = false; }
  void Stop(int) override {
    m_paused = false;
    m_stopped = true;
  }
  void SetLog(KQLog* log) override { m_log = log; }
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
  bool IsStopped() const { return m_stopped; }
  void ClearStop() { m_stopped = false; }
  void Notify(unsigned percent) const {
    if (m_delegate) m_delegate->OnNotify(kNotifyRepairProgress, percent, 0, nullptr);
  }

  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_stopped{true};
  KQLog* m_log = nullptr;
  IVideoRepairDelegate* m_delegate = nullptr;
  std::wstring m_damagedPath;
  std::wstring m_samplePath;
};
