/*
 * Hands out one advanced repairer per file extension, creating it from the repairer table on first
 * request and returning the same object on later requests. The created repairers are kept in a
 * list that every method reads or changes under one recursive mutex. Pause, resume, stop, destroy
 * and forget calls go through forEachMatching, which works on a copy of that list.
 */
#include "VideoRepairFactory.h"

#include <algorithm>

IAdvanceVideoRepair* VideoRepairFactory::GetVideoRepair(const std::wstring& extension, KQLog* log) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Held repairers are searched first. The comparison is exact, so the manager lower-cases
  // extensions before asking.
  for (IAdvanceVideoRepair* repairer : repairers_)
    if (repairer->GetExtension() == extension) return repairer;
  const RepairerKind* kind = FindRepairerKind(table_, extension);
  if (!kind) return nullptr;
  IAdvanceVideoRepair* created = kind->create(*this);
  // The log is set only when the repairer is created. A held repairer keeps the log it was given
  // then, even after a later Init.
  created->SetLog(log);
  repairers_.push_back(created);
  return created;
}

template <typename Action>
void VideoRepairFactory::forEachMatching(const std::wstring& extension, Action action) {
  // Held while acting, so that no repairer is released under another
  // thread's hands. Copy first: a repairer may leave the list while it is
  // being acted on.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::vector<IAdvanceVideoRepair*> held = repairers_;
  for (IAdvanceVideoRepair* repairer : held) {
    // With an empty extension every repairer in the copy is acted on. Otherwise the loop ends at
    // the first match.
    if (extension.empty()) {
      action(repairer);
    } else if (repairer->GetExtension() == extension) {
      action(repairer);
      return;
    }
  }
}

void VideoRepairFactory::PauseVideoRepair(int kind, const std::wstring& extension) {
  forEachMatching(extension, [kind](IAdvanceVideoRepair* r) { r->Pause(kind); });
}

void VideoRepairFactory::ResumeVideoRepair(int kind, const std::wstring& extension) {
  forEachMatching(extension, [kind](IAdvanceVideoRepair* r) { r->Resume(kind); });
}

void VideoRepairFactory::StopVideoRepair(int kind, const std::wstring& extension) {
  forEachMatching(extension, [kind](IAdvanceVideoRepair* r) { r->Stop(kind); });
}

void VideoRepairFactory::DestroyVideoRepair(const std::wstring& extension) {
  // Every held repairer is stopped, whatever the extension, before the matching ones are
  // destroyed.
  StopVideoRepair(kRepairKind, L"");
  forEachMatching(extension, [](IAdvanceVideoRepair* r) { r->Destroy(); });
}

void VideoRepairFactory::ForgetVideo(const std::wstring& damagedPath) {
  forEachMatching(L"", [&damagedPath](IAdvanceVideoRepair* r) { r->ForgetVideo(damagedPath.c_str()); });
}

size_t VideoRepairFactory::size() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return repairers_.size();
}

void VideoRepairFactory::Forget(IAdvanceVideoRepair* repairer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  repairers_.erase(std::remove(repairers_.begin(), repairers_.end(), repairer), repairers_.end());
}
