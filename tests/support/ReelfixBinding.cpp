/*
 * Loads the built shared library with dlopen, through one static handle per function, and fetches
 * exports from it. NewManagerFromLibrary calls the init export to get a manager and can also turn
 * on text notifications. RecordingDelegate turns each callback into a string and stores it under
 * one mutex, and tests read the strings back with calls and messages.
 */
#include "support/ReelfixBinding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace testing_support {

void* LibrarySymbol(const char* name) {
  // The static handle means dlopen runs only on the first call. If that load fails, the handle
  // stays null and every later call fails too.
  static void* library = dlopen((BinDir() + "/Reelfix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    ADD_FAILURE() << "dlopen: " << dlerror();
    return nullptr;
  }
  return dlsym(library, name);
}

IVideoRepairManager* NewManagerFromLibrary(bool wantTexts) {
  static void* library = dlopen((BinDir() + "/Reelfix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    ADD_FAILURE() << "dlopen: " << dlerror();
    return nullptr;
  }
  auto init = reinterpret_cast<InitReelfixFunction>(dlsym(library, "InitReelfix"));
  if (!init) {
    ADD_FAILURE() << "InitReelfix is not exported";
    return nullptr;
  }
  IVideoRepairManager* manager = nullptr;
  // init is expected to return 0 and fill in manager. A nonzero result is recorded as a failure,
  // but the manager is still returned.
  EXPECT_EQ(init(&manager), 0);
  if (wantTexts) {
    auto passTexts =
        reinterpret_cast<ReelfixEnableTextNotificationsFunction>(dlsym(library, "ReelfixEnableTextNotifications"));
    if (!passTexts)
      ADD_FAILURE() << "ReelfixEnableTextNotifications is not exported";
    else
      passTexts(manager);
  }
  // Hosts never delete a manager; keeping it reachable keeps the leak checker quiet.
  static auto* managers = new std::vector<IVideoRepairManager*>();
  managers->push_back(manager);
  return manager;
}

int RecordingDelegate::OnNotify(int code, unsigned int percent, unsigned long long reserved, void* context) {
  EXPECT_EQ(reserved, 0u);
  // These notifications carry a wide string in context and are stored as messages, with the prefix
  // chosen by code - kNotifySaved.
  if (code == kNotifySaved || code == kNotifyError || code == kNotifyWarning || code == kNotifySkippedData) {
    EXPECT_NE(context, nullptr);
    const char* kinds[] = {"Saved: ", "Error: ", "Warning: ", "Skipped: "};
    const std::string text = context ? Narrow(static_cast<const wchar_t*>(context)) : "";
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(kinds[code - kNotifySaved] + text);
    return 0;
  }
  // Every other code is progress: context must be null and percent at most 100, and the call is
  // recorded as, for example, "N1:100".
  EXPECT_EQ(context, nullptr);
  EXPECT_LE(percent, 100u);
  add("N" + std::to_string(code) + ":" + std::to_string(percent));
  return 0;
}

std::vector<std::string> RecordingDelegate::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingDelegate::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RecordingDelegate::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  messages_.clear();
}

void RecordingDelegate::add(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(call);
}

}  // namespace testing_support
