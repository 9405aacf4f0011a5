// Loads the built Reelfix.so the way a host does and records every callback.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "reelfix/Reelfix.h"

namespace testing_support {

// One dlopen of the built library per test program; the manager it hands out
// is never deleted, as in a real host.
// `wantTexts`: the host opts in to the notification texts, as Fixaro and reelfix do.
IVideoRepairManager* NewManagerFromLibrary(bool wantTexts = true);
// An optional export of the built library, or null.
void* LibrarySymbol(const char* name);

// Records "N0:1", "Start", "Finish", "N1:100" ... in call order.
class RecordingDelegate : public IVideoRepairDelegate {
 public:
  int OnNotify(int code, unsigned int percent, unsigned long long reserved, void* context) override;
  void OnStart() override { add("Start"); }
  void OnStop() override { add("Stop"); }
  void OnPause() override { add("Pause"); }
  void OnResume() override { add("Resume"); }
  void OnFinish() override { add("Finish"); }

  std::vector<std::string> calls();
  // The texts of saved/error/warning/skipped-data notifications: "Saved: PATH",
  // "Error: ...", "Skipped: BYTES REGIONS"
  std::vector<std::string> messages();
  void clear();

 private:
  void add(const std::string& call);
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> messages_;
};

}  // namespace testing_support
