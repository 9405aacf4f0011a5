// The launcher's run in-process: a watched process that is already there
// makes the report at once, and a report is made only once however many
// watchers report.
#include <gtest/gtest.h>

#include "AppDelegate.h"
#include "CrashTestSupport.h"

namespace {

const std::string kReporter = std::string(REELFIX_BIN_DIR) + "/FaultscoutReporter";

// The reporter writes below XDG_STATE_HOME, which it gets from us.
class StateHome {
 public:
  explicit StateHome(const std::string& path) {
    if (const char* old = getenv("XDG_STATE_HOME")) old_ = old;
    setenv("XDG_STATE_HOME", path.c_str(), 1);
  }
  ~StateHome() {
    if (old_.empty()) {
      unsetenv("XDG_STATE_HOME");
    } else {
      setenv("XDG_STATE_HOME", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

faultscout::ArgumentParser fixaroCommandLine() {
  faultscout::ArgumentParser parser;
  parser.database = "D";
  parser.appName = "KQ_VideoRepair";
  parser.version = "1.1.0";
  parser.searchName = "Fixaro";
  return parser;
}

}  // namespace

TEST(AppDelegate, WatchedProcessFoundMakesTheReportAtOnce) {
  crashtest::TempFolder root;
  StateHome home(root.path() + "/state");
  const std::string reports = root.path() + "/reports";
  ASSERT_TRUE(crashtest::writeFile(reports + "/Fixaro-1.crash", "report\n"));
  crashtest::NamedProcess reporter("apport");
  ASSERT_TRUE(reporter.started());

  const faultscout::ArgumentParser parser = fixaroCommandLine();
  faultscout::AppDelegate app(parser, {{reports}, std::chrono::seconds(20), kReporter, std::chrono::milliseconds(0)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app.run(), 0);
  // The other watcher was cancelled rather than left to run its attempts.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

  const auto archives = crashtest::waitForArchives(root.path() + "/state/Fixaro/crash", std::chrono::seconds(10));
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(crashtest::archiveMembers(archives[0]), (std::vector<std::string>{"./Report.txt", "./Fixaro-1.crash"}));
}

TEST(AppDelegate, OnlyTheFirstReportCounts) {
  crashtest::TempFolder root;
  StateHome home(root.path() + "/state");
  const std::string reports = root.path() + "/reports";
  ASSERT_TRUE(crashtest::writeFile(reports + "/Fixaro-1.crash", "report\n"));

  const faultscout::ArgumentParser parser = fixaroCommandLine();
  faultscout::AppDelegate app(parser, {{reports}, std::chrono::seconds(20), kReporter, std::chrono::milliseconds(0)});
  // Both watchers report, from their own threads, found or not.
  faultscout::FindCrashReporterOperation coredump("systemd-coredump", &app);
  faultscout::FindCrashReporterOperation apport("apport", &app);
  std::thread first([&] { app.findOperationDidFindProcess(&coredump, false); });
  std::thread second([&] { app.findOperationDidFindProcess(&apport, true); });
  first.join();
  second.join();
  app.findOperationDidFindProcess(&apport, true);

  // A second report would start a second reporter.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(crashtest::waitForArchives(root.path() + "/state/Fixaro/crash", std::chrono::seconds(5)).size(), 1u);
}
