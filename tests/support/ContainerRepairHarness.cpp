#include "support/ContainerRepairHarness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/KQPath.h"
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
  return KQPath::s2ws(utf8);
}

}  // namespace

ManagerSession::ManagerSession(const std::string& root, IVideoRepairDelegate* delegate) : root_(root) {
  mkdir((root_ + "/logs").c_str(), 0755);
  manager_ = NewManagerFromLibrary();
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
  return KQPath::ws2s(buffer);
}

std::string ManagerSession::LogText() const {
  std::ifstream in(root_ + "/logs/KqVideoRepair.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<PacketInfo> ListPackets(const std::string& path) {
  const ProgramRun run = Run("ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pos,size,flags", "-of",
                                         "compact=p=0:nk=0", "file:" + path});
  std::vector<PacketInfo> packets;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    PacketInfo packet;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      const auto eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "stream_index") packet.stream = std::atoi(value.c_str());
      if (key == "pos") packet.pos = value == "N/A" ? -1 : std::atoll(value.c_str());
      if (key == "size") packet.size = std::atoll(value.c_str());
      if (key == "flags") packet.key = !value.empty() && value[0] == 'K';
    }
    packets.push_back(packet);
  }
  return packets;
}

int SurvivingPackets(const std::vector<PacketInfo>& packets, int stream, int64_t begin, int64_t end,
                     const PacketExtent& extent, bool fromKeyFrame) {
  int count = 0;
  bool keySeen = !fromKeyFrame;
  for (const PacketInfo& packet : packets) {
    if (packet.stream != stream) continue;
    const auto [first, last] = extent(packet);
    if (last > begin && first < end) continue;
    keySeen = keySeen || packet.key;
    if (keySeen) ++count;
  }
  return count;
}

}  // namespace testing_support
