// Stands between the engine and the host's callback object. It passes every
// call on, but only the first failure cause of an operation: what fails after
// it (a preview of a scan that found nothing, the manager's own summary) is a
// consequence, and would hide the reason the user needs to read. Texts reach
// only a host that asked for them: one that did not reads every code but 0 as
// save progress.
#pragma once

#include <atomic>
#include <cwchar>

#include "reelfix/Reelfix.h"

class FirstCauseDelegate final : public IVideoRepairDelegate {
 public:
  void setHost(IVideoRepairDelegate* host) { host_ = host; }
  void passTexts() { textsWanted_ = true; }
  IVideoRepairDelegate* host() const { return host_; }
  // A new operation starts: its first cause gets through again.
  void beginOperation() {
    causeSent_ = false;
    unusedBytes_ = -1;
  }
  bool causeSent() const { return causeSent_; }
  // The bytes the running repair's scan could not use, -1 when not reported.
  long long unusedBytes() const { return unusedBytes_; }

  int OnNotify(int code, unsigned int percent, unsigned long long reserved, void* context) override {
    if (code == kNotifySkippedData && context)
      unusedBytes_ = std::wcstoll(static_cast<const wchar_t*>(context), nullptr, 10);
    if (code > kNotifySaveProgress && !textsWanted_) return 0;
    if (code == kNotifyError && causeSent_.exchange(true)) return 0;
    return host_ ? host_->OnNotify(code, percent, reserved, context) : 0;
  }
  void OnStart() override {
    if (host_) host_->OnStart();
  }
  void OnStop() override {
    if (host_) host_->OnStop();
  }
  void OnPause() override {
    if (host_) host_->OnPause();
  }
  void OnResume() override {
    if (host_) host_->OnResume();
  }
  void OnFinish() override {
    if (host_) host_->OnFinish();
  }

 private:
  IVideoRepairDelegate* host_ = nullptr;
  std::atomic<bool> causeSent_{false};
  std::atomic<bool> textsWanted_{false};
  std::atomic<long long> unusedBytes_{-1};
};
