#include "ContainerAdvanceRepair.h"

#include <chrono>
#include <thread>

void ContainerAdvanceRepair::SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) {
  m_damagedPath = damagedPath ? damagedPath : L"";
  m_samplePath = samplePath ? samplePath : L"";
  KQ_LOG(m_log, kDebug, "Start ", "SetVideoPath");
}

bool ContainerAdvanceRepair::WaitWhilePaused() const {
  while (m_paused && !m_stopped) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return !m_stopped;
}
