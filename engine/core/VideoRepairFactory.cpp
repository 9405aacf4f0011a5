#include "VideoRepairFactory.h"

#include <algorithm>

IAdvanceVideoRepair* VideoRepairFactory::GetVideoRepair(const std::wstring& extension, KQLog* log) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (IAdvanceVideoRepair* repairer : m_repairers)
    if (repairer->GetExtension() == extension) return repairer;
  const RepairerKind* kind = FindRepairerKind(repairers_, extension);
  if (!kind) return nullptr;
  IAdvanceVideoRepair* created = kind->create(*this);
  created->SetLog(log);
  m_repairers.push_back(created);
  return created;
}

template <typename Action>
void VideoRepairFactory::forEachMatching(const std::wstring& extension, Action action) {
  // Held while acting, so that no repairer is released under another
  // thread's hands. Copy first: a repairer may leave the list while it is
  // being acted on.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const std::vector<IAdvanceVideoRepair*> held = m_repairers;
  for (IAdvanceVideoRepair* repairer : held) {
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
  StopVideoRepair(kRepairKind, L"");
  forEachMatching(extension, [](IAdvanceVideoRepair* r) { r->Destroy(); });
}

size_t VideoRepairFactory::size() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_repairers.size();
}

void VideoRepairFactory::Forget(IAdvanceVideoRepair* repairer) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_repairers.erase(std::remove(m_repairers.begin(), m_repairers.end(), repairer), m_repairers.end());
}
