// Interface shared by the per-container advanced repairers. The manager drives
// every repairer through this table; the slot order is fixed.
#pragma once

#include <string>

#include "reelfix/Reelfix.h"

class KQLog;

struct _VideoOption {
  static constexpr int kRepairPass = 0;  // saveMode: the repair pass, into the work folder
  static constexpr int kFinalSave = 1;   // saveMode: the final save, into the user's folder
  int saveMode = kRepairPass;
};

// The `kind` of Pause, Resume and Stop: which work is meant. The numbers are
// those of the progress that work reports.
inline constexpr int kRepairKind = kNotifyRepairProgress;
inline constexpr int kSaveKind = kNotifySaveProgress;

// How a repair ended, inside the engine.
enum class RepairOutcome { kOk, kFailed, kSampleUnusable, kStopped };

// The integer that Repair() hands on: 0 success, -2 a missing or unusable
// sample, -1 anything else (a stopped repair included).
constexpr int ResultCode(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::kOk:
      return 0;
    case RepairOutcome::kSampleUnusable:
      return -2;
    case RepairOutcome::kFailed:
    case RepairOutcome::kStopped:
      break;
  }
  return -1;
}

class IAdvanceVideoRepair {
 public:
  virtual void SetDelegate(IVideoRepairDelegate* delegate) = 0;
  virtual void Pause(int kind) = 0;
  virtual void Resume(int kind) = 0;
  virtual void Stop(int kind) = 0;
  virtual std::wstring GetExtension() = 0;
  virtual void SetLog(KQLog* log) = 0;
  virtual void SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) = 0;
  // ResultCode() of how the repair ended.
  virtual int Repair() = 0;
  // Path of the file written, or an empty string when nothing was written.
  virtual std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder,
                                        _VideoOption option) = 0;
  virtual int SaveFrameInfos(const char* /*target*/) { return 0; }
  // Stops and closes every file the repairer holds open.
  virtual void Destroy() = 0;
  // The host is done with `damagedPath`: whatever the repairer keeps for it
  // (to save it later) can go. Last in the table, after the slots above.
  virtual void ForgetVideo(const wchar_t* /*damagedPath*/) {}

 protected:
  ~IAdvanceVideoRepair() = default;
};
