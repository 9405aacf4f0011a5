/*
 * Wraps one manager from the engine library for a test: the session creates the log folder,
 * initialises the manager on it and a work folder, and forwards repairs and preview lookups,
 * turning wide paths back into narrow text. Each manager it gets is kept in a list that is never
 * freed, and Destroy is called when the session ends. SurvivingPackets counts the packets a
 * damaged byte range leaves whole.
 */
#include "support/ContainerRepairHarness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/TestSupport.h"

namespace testing_support {

namespace {

// Keeps every manager reachable, as a host does for the life of the process;
// the list itself is never destroyed, so it outlives the exit-time leak check.
std::vector<IVideoRepairManager*>& heldManagers() {
  static auto* managers = new std::vector<IVideoRepairManager*>();
  return *managers;
}

std::wstring wide(const std::string& utf8) {
  return Wide(utf8);
}

}  // namespace

ManagerSession::ManagerSession(const std::string& root, IVideoRepairDelegate* delegate) : root_(root) {
  mkdir((root_ + "/logs").c_str(), 0755);
  manager_ = NewManagerFromLibrary();
  // Without a manager the session stays empty: AdvanceRepair returns -100 and Output returns empty
  // text.
  if (!manager_) return;
  heldManagers().push_back(manager_);
  EXPECT_EQ(manager_->Init(delegate ? delegate : &delegate_, wide(root_ + "/logs").c_str(), wide(WorkFolder()).c_str()),
            0);
}

ManagerSession::~ManagerSession() {
  if (manager_) manager_->Destroy();
}

int ManagerSession::AdvanceRepair(const std::string& damaged, const std::string& sample) {
  if (!manager_) return -100;
  return manager_->AdvanceRepair(wide(damaged).c_str(), wide(sample).c_str());
}

std::string ManagerSession::Output(const std::string& damaged) {
  if (!manager_) return "";
  wchar_t buffer[kPreviewPathCapacity] = {};
  if (manager_->VideoPreview(buffer, wide(damaged).c_str()) != 0) return "";
  return Narrow(buffer);
}

std::string ManagerSession::LogText() const {
  std::ifstream in(root_ + "/logs/KqVideoRepair.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int SurvivingPackets(const std::vector<PacketInfo>& packets, int stream, int64_t begin, int64_t end,
                     const PacketExtent& extent, bool fromKeyFrame) {
  int count = 0;
  bool keySeen = !fromKeyFrame;
  for (const PacketInfo& packet : packets) {
    if (packet.stream != stream) continue;
    const auto [first, last] = extent(packet);
    // Overlap test for half-open ranges: with damage [100, 200), a packet at [150, 250) is dropped
    // and one at [200, 300) survives.
    if (last > begin && first < end) continue;
    keySeen = keySeen || packet.key;
    if (keySeen) ++count;
  }
  return count;
}

}  // namespace testing_support
