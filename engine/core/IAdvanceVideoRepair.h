// Interface shared by the per-container advanced repairers. The manager drives
// every repairer through this table; the slot order is fixed.
#pragma once

#include <string>

#include "reelfix/Reelfix.h"

class KQLog;

struct _VideoOption {
  int saveMode = 0;  // 0: repair pass into the work folder, 1: final save into the user's folder
};

class IAdvanceVideoRepair {
public:
  virtual void SetDelegate(IVideoRepairDelegate* delegate) = 0;
  virtual void Pause(int kind) = 0;
  virtual void Resume(int kind) = 0;
  virtual void Stop(int kind) = 0;
  virtual std::wstring GetExtension() = 0;
  virtual void SetLog(KQLog* log) = 0;
  virtual void SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) = 0;
  virtual int Repair() = 0;
  // Path of the file written, or an empty string when nothing was written.
  virtual std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder,
                                        _VideoOption option) = 0;
  virtual int SaveFrameInfos(const char* /*target*/) { return 0; }
  // Stops and closes every file the repairer holds open.
  virtual void Destroy() = 0;

protected:
  ~IAdvanceVideoRepair() = default;
};
