// A manager loaded from the built Reelfix.so and initialised on private
// folders, with a delegate that records every callback.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/ReelfixBinding.h"
#include "support/TestSupport.h"

namespace testing_support {

inline std::wstring W(const std::string& utf8) {
  return Wide(utf8);
}

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    logDir = dir.file("logs");
    workDir = dir.file("work");
    ASSERT_EQ(mkdir(logDir.c_str(), 0775), 0);
    manager = NewManagerFromLibrary();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Init(&delegate, W(logDir).c_str(), W(workDir).c_str()), 0);
  }

  // The work-folder file a preview of `video` shows, or "" when there is none.
  std::string previewOf(const std::string& video) {
    wchar_t buffer[256] = {};
    if (manager->VideoPreview(buffer, W(video).c_str()) != 0) return "";
    return Narrow(buffer);
  }

  TempDir dir;
  std::string logDir;
  std::string workDir;
  RecordingDelegate delegate;
  IVideoRepairManager* manager = nullptr;
};

// A short healthy clip: 320x240 at 25 fps with a sine tone.
void MakeClip(const std::string& path, double seconds, const std::vector<std::string>& codecArguments);

}  // namespace testing_support
