// Advanced repairs through the built engine library, as a host runs them, and
// the packet lists that tell which frames of a healthy file survived a damage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reelfix/Reelfix.h"
#include "support/PacketList.h"
#include "support/ReelfixBinding.h"

namespace testing_support {

// One manager from the built Reelfix.so with its log and work folders under
// `root`. Managers are never deleted (as in a host); Destroy runs at the end.
class ManagerSession {
 public:
  // Callbacks go to `delegate` when given, else to the session's recorder.
  explicit ManagerSession(const std::string& root, IVideoRepairDelegate* delegate = nullptr);
  ~ManagerSession();
  ManagerSession(const ManagerSession&) = delete;
  ManagerSession& operator=(const ManagerSession&) = delete;

  int AdvanceRepair(const std::string& damaged, const std::string& sample);
  // The repaired file the manager keeps for `damaged`; empty when none.
  std::string Output(const std::string& damaged);
  // The engine log written so far.
  std::string LogText() const;
  std::string WorkFolder() const { return root_ + "/work"; }

  IVideoRepairManager* manager() { return manager_; }
  RecordingDelegate& delegate() { return delegate_; }

 private:
  std::string root_;
  RecordingDelegate delegate_;
  IVideoRepairManager* manager_ = nullptr;
};

// The bytes [first, last) that carry a packet in its container (chunk or tag
// header included).
using PacketExtent = std::function<std::pair<int64_t, int64_t>(const PacketInfo&)>;

// How many packets of `stream` survive a damage of [begin, end): those whose
// extent lies outside it. With `fromKeyFrame`, packets before the first
// surviving key packet do not count: decoders cannot show them.
int SurvivingPackets(const std::vector<PacketInfo>& packets, int stream, int64_t begin, int64_t end,
                     const PacketExtent& extent, bool fromKeyFrame);

}  // namespace testing_support
