// A test of the reelfix command line in its own folder, with the engine's
// work folders and log kept inside it through XDG_CACHE_HOME / XDG_STATE_HOME.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/CliSupport.h"
#include "support/TestSupport.h"

namespace testing_support {

class CliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  }
  std::string cacheFolder() const { return dir.file("cache/reelfix"); }
  // Work folders of runs that have ended must be gone.
  bool noWorkFolderLeft() const { return MissingOrEmpty(cacheFolder()); }

  TempDir dir;
};

}  // namespace testing_support
