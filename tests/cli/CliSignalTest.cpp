// Signals during the save of a big repaired copy: a stop leaves nothing under
// the final name and no temporary file; after a kill, the next run of reelfix
// clears what the killed one left.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/CliFixture.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// About 400 MB of raw video in Matroska with a damaged tail, made once.
std::unique_ptr<TempDir> gBig;

class CliSignal : public CliFixture {
 protected:
  static void SetUpTestSuite() {
    gBig = std::make_unique<TempDir>();
    MakeMedia({"-f", "lavfi", "-i", "color=c=blue:size=1280x720:rate=25", "-t", "12", "-c:v", "rawvideo", "-pix_fmt",
               "yuv420p", gBig->file("big.mkv")});
    std::ofstream(gBig->file("big.mkv"), std::ios::binary | std::ios::app) << std::string(8192, '\x5a');
  }
  static void TearDownTestSuite() { gBig.reset(); }

  std::string bigInput() const { return gBig->file("big.mkv"); }
  std::string out() const { return dir.file("out"); }
  std::vector<std::string> temporaries() const { return NamesBelow(dir.path(), ".reelfix-"); }

  // Starts the repair of the big clip and returns once its save has begun,
  // that is once a ".reelfix-" file shows in the output folder.
  std::unique_ptr<CliProcess> startSaving() {
    auto process = std::make_unique<CliProcess>(
        ReelfixProgram(), std::vector<std::string>{"repair", bigInput(), "-o", out()}, dir.path());
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(out(), error))
        if (entry.path().filename().string().rfind(".reelfix-", 0) == 0) return process;
      if (!process->running()) {
        const CliOutcome outcome = process->wait();
        ADD_FAILURE() << "the run ended (" << outcome.describe()
                      << ") and no \".reelfix-\" temporary file ever showed in the output folder:\n"
                      << outcome.err;
        return nullptr;
      }
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "no save began within two minutes";
    return nullptr;
  }
};

TEST_F(CliSignal, OneInterruptStopsTheSaveAndLeavesNothing) {
  const std::string before = Sha1OfFile(bigInput());
  const auto process = startSaving();
  ASSERT_TRUE(process);
  process->signal(SIGINT);
  const CliOutcome outcome = process->wait(60s);
  EXPECT_EQ(outcome.exitCode, 1) << outcome.describe() << "\n" << outcome.err;
  EXPECT_TRUE(ContainsNoCase(outcome.err, "interrupted")) << outcome.err;
  EXPECT_FALSE(fs::exists(out() + "/big.mkv")) << "a partial copy under the final name";
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_TRUE(noWorkFolderLeft());
  EXPECT_EQ(Sha1OfFile(bigInput()), before);
}

TEST_F(CliSignal, TwoQuickInterruptsLeaveNoPartialFile) {
  const auto process = startSaving();
  ASSERT_TRUE(process);
  process->signal(SIGINT);
  std::this_thread::sleep_for(20ms);
  process->signal(SIGINT);
  const CliOutcome outcome = process->wait(60s);
  EXPECT_TRUE(outcome.exitCode == 1 || outcome.exitCode == 130) << outcome.describe() << "\n" << outcome.err;
  EXPECT_FALSE(fs::exists(out() + "/big.mkv")) << "a partial copy under the final name";
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(CliSignal, AfterAKillTheNextRunClearsWhatWasLeft) {
  const auto process = startSaving();
  ASSERT_TRUE(process);
  process->killGroup();
  const CliOutcome killed = process->wait(30s);
  ASSERT_EQ(killed.signal, SIGKILL) << killed.describe();
  EXPECT_FALSE(fs::exists(out() + "/big.mkv")) << "a partial copy under the final name";

  // A new, unrelated run with the same cache folder.
  MakeDamagedClip(dir.file("other.mkv"));
  const CliOutcome next = RunReelfixRepair({dir.file("other.mkv"), "-o", dir.file("elsewhere")}, dir.path());
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_TRUE(DecodesCleanly(dir.file("elsewhere/other.mkv")));
  EXPECT_EQ(temporaries(), std::vector<std::string>{}) << "the killed run's temporary file is still there";
  EXPECT_TRUE(noWorkFolderLeft()) << "a stale work folder is left in " << cacheFolder();
  EXPECT_FALSE(fs::exists(out() + "/big.mkv"));
}

}  // namespace
