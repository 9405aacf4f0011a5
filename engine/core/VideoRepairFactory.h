// Creates the advanced repairer for a file extension on first use and keeps
// it, so a later save talks to the repairer that did the repair.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "IAdvanceVideoRepair.h"
#include "RepairerKind.h"

class KQLog;

class VideoRepairFactory {
 public:
  // `repairers` must outlive the factory (the library's table is static).
  explicit VideoRepairFactory(RepairerTable repairers) : table_(repairers) {}
  VideoRepairFactory(const VideoRepairFactory&) = delete;
  VideoRepairFactory& operator=(const VideoRepairFactory&) = delete;

  // The held repairer answering to `extension` (case-sensitive), else a new
  // one from the table, else null.
  IAdvanceVideoRepair* GetVideoRepair(const std::wstring& extension, KQLog* log);

  // An empty extension applies to every held repairer; otherwise only to the
  // first one whose GetExtension() matches.
  void PauseVideoRepair(int kind, const std::wstring& extension);
  void ResumeVideoRepair(int kind, const std::wstring& extension);
  void StopVideoRepair(int kind, const std::wstring& extension);
  void DestroyVideoRepair(const std::wstring& extension);
  // Every held repairer forgets what it keeps for `damagedPath`.
  void ForgetVideo(const std::wstring& damagedPath);

  // A repairer that releases itself in Destroy calls this first, so the
  // factory never hands out a dangling pointer.
  void Forget(IAdvanceVideoRepair* repairer);

  size_t size() const;

 private:
  template <typename Action>
  void forEachMatching(const std::wstring& extension, Action action);

  // Pause, Resume and Stop come from the host's control thread while the
  // worker asks for repairers; a repairer that releases itself calls Forget
  // from inside an action, hence recursive.
  mutable std::recursive_mutex mutex_;
  std::vector<IAdvanceVideoRepair*> repairers_;
  RepairerTable table_;
};
