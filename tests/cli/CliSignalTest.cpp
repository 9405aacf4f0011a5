// Signals during the save of a big repaired copy: a stop leaves nothing under
// the final name and no temporary file; after a kill, the next run of reelfix
// clears what the killed one left.
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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
  std::unique_ptr<CliProcess> startSaving(bool json = false) {
    std::vector<std::string> arguments{"repair", bigInput(), "-o", out()};
    if (json) arguments.push_back("--json");
    auto process = std::make_unique<CliProcess>(ReelfixProgram(), arguments, dir.path());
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
  const auto process = startSaving(true);
  ASSERT_TRUE(process);
  process->signal(SIGINT);
  std::this_thread::sleep_for(20ms);
  process->signal(SIGINT);
  const CliOutcome outcome = process->wait(60s);
  EXPECT_TRUE(outcome.exitCode == 1 || outcome.exitCode == 130) << outcome.describe() << "\n" << outcome.err;
  // However it ended, --json printed one document that says it was interrupted.
  try {
    const auto report = Poco::JSON::Parser().parse(outcome.out).extract<Poco::JSON::Object::Ptr>();
    EXPECT_TRUE(report->getValue<bool>("interrupted")) << outcome.out;
    if (outcome.exitCode == 130) {
      EXPECT_EQ(report->getValue<std::string>("error"), "interrupted twice: quit at once");
    }
  } catch (const std::exception& error) {
    ADD_FAILURE() << "no JSON document (" << error.what() << "):\n" << outcome.out;
  }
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

// The pids of the running ffmpeg processes whose parent is `parent`.
std::vector<pid_t> ffmpegChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && line.substr(open + 1, close - open - 1) == "ffmpeg")
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// reelfix killed outright cannot end its ffmpeg itself: the child still goes.
TEST_F(CliSignal, AKilledRunTakesItsFfmpegWithIt) {
  CliProcess process(ReelfixProgram(), {"repair", bigInput(), "-o", out()}, dir.path());
  std::vector<pid_t> children;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (children.empty() && process.running() && std::chrono::steady_clock::now() < deadline)
    children = ffmpegChildrenOf(process.pid());
  ASSERT_FALSE(children.empty()) << "no ffmpeg of reelfix was seen running";
  process.signal(SIGKILL);  // reelfix alone: ffmpeg leads a process group of its own
  const CliOutcome outcome = process.wait(30s);
  EXPECT_EQ(outcome.signal, SIGKILL) << outcome.describe();
  for (const pid_t child : children) {
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
      gone = kill(child, 0) != 0 && errno == ESRCH;
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string line;
      // A zombie waiting for init to reap it has ended too.
      if (!gone && std::getline(stat, line) && line.find(") Z ") != std::string::npos) gone = true;
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "ffmpeg " << child << " outlived its killed parent";
  }
}

}  // namespace
