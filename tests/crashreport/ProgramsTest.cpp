// The real programs: FaultscoutReporter packs a report and its attachments
// into a dated archive in the user's crash folder, and Faultscout, run as the
// crashing application runs it, gets the newest report there.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CrashTestSupport.h"

namespace {

const std::string kBin = REELFIX_BIN_DIR;

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    state_ = root_.path() + "/state";
    crashFolder_ = state_ + "/Fixaro/crash";
    environment_ = {"XDG_STATE_HOME=" + state_};
  }

  crashtest::TempFolder root_;
  std::string state_;
  std::string crashFolder_;
  std::vector<std::string> environment_;
};

}  // namespace

TEST_F(Programs, ReporterPacksReportAndAttachmentsAndKeepsThem) {
  const std::string report = root_.path() + "/reports/Fixaro-2026.crash";
  const std::string log = root_.path() + "/logs/2026-01-02.log";
  // A name tar would take for an option if it were passed bare.
  const std::string dashed = root_.path() + "/logs/--remove-files.log";
  ASSERT_TRUE(crashtest::writeFile(report, "Signal: 11 (SIGSEGV)\n"));
  ASSERT_TRUE(crashtest::writeFile(log, "LOG START\n"));
  ASSERT_TRUE(crashtest::writeFile(dashed, "x\n"));

  const auto result = crashtest::run({kBin + "/FaultscoutReporter", "--c", "D", "--a", "A", "--v", "1.0", "--x", log,
                                      "--x", dashed, "--x", root_.path() + "/logs/absent.log", "--q", "--f", report},
                                     environment_);
  ASSERT_EQ(result.status, 0);
  const auto archives = crashtest::archivesIn(crashFolder_);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_NE(result.output.find(archives[0]), std::string::npos) << result.output;
  EXPECT_TRUE(archives[0].find("/CrashReport-") != std::string::npos);

  const auto members = crashtest::archiveMembers(archives[0]);
  EXPECT_EQ(members, (std::vector<std::string>{"./Report.txt", "./Fixaro-2026.crash", "./2026-01-02.log",
                                               "./--remove-files.log"}));
  // The originals stay.
  EXPECT_EQ(crashtest::readFile(report), "Signal: 11 (SIGSEGV)\n");
  EXPECT_EQ(crashtest::readFile(log), "LOG START\n");
  EXPECT_EQ(crashtest::readFile(dashed), "x\n");
  // Nothing else is left in the crash folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(crashFolder_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(Programs, ReportsMadeInOneSecondKeepTheirOwnArchives) {
  const std::string report = root_.path() + "/Fixaro.crash";
  ASSERT_TRUE(crashtest::writeFile(report, "report\n"));
  for (int run = 0; run < 3; ++run)
    ASSERT_EQ(crashtest::run({kBin + "/FaultscoutReporter", "--q", "--f", report}, environment_).status, 0);
  // Three runs within a second or two: at least two share a time stamp.
  EXPECT_EQ(crashtest::archivesIn(crashFolder_).size(), 3u);
}

TEST_F(Programs, ReporterRefusesWithoutAReport) {
  EXPECT_EQ(crashtest::run({kBin + "/FaultscoutReporter", "--c", "D", "--q"}, environment_).status, 2);
  EXPECT_EQ(
      crashtest::run({kBin + "/FaultscoutReporter", "--q", "--f", root_.path() + "/absent.crash"}, environment_).status,
      1);
  EXPECT_TRUE(crashtest::archivesIn(crashFolder_).empty());
}

TEST_F(Programs, LauncherHandsNewestReportToReporter) {
  // An older report of the same program, and a newer one of another program.
  ASSERT_TRUE(crashtest::writeFile(crashFolder_ + "/Fixaro-old.crash", "old\n"));
  ASSERT_TRUE(crashtest::setAge(crashFolder_ + "/Fixaro-old.crash", 8));
  ASSERT_TRUE(crashtest::writeFile(crashFolder_ + "/Fixaro-new.crash", "new\n"));
  ASSERT_TRUE(crashtest::setAge(crashFolder_ + "/Fixaro-new.crash", 2));
  ASSERT_TRUE(crashtest::writeFile(crashFolder_ + "/Viewlet-1.crash", "other\n"));
  const std::string first = state_ + "/Fixaro/2026-01-01.log";
  const std::string second = state_ + "/Fixaro/KqVideoRepair.log";
  ASSERT_TRUE(crashtest::writeFile(first, "a\n"));
  ASSERT_TRUE(crashtest::writeFile(second, "b\n"));

  const auto start = std::chrono::steady_clock::now();
  const auto result =
      crashtest::run({kBin + "/Faultscout", "--database", "D", "--appname", "KQ_VideoRepair", "--version", "1.1.0",
                      "--localname", "Fixaro", "--attachment", first, "--attachment", second},
                     environment_);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, 0);
  // 15 attempts half a second apart, then 3 seconds for the system's report.
  EXPECT_GE(elapsed, std::chrono::milliseconds(10000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(14000));

  // The reporter runs on its own after the launcher quits.
  const auto archives = crashtest::waitForArchives(crashFolder_, std::chrono::seconds(10));
  ASSERT_EQ(archives.size(), 1u);
  const auto members = crashtest::archiveMembers(archives[0]);
  EXPECT_EQ(members, (std::vector<std::string>{"./Report.txt", "./Fixaro-new.crash", "./2026-01-01.log",
                                               "./KqVideoRepair.log"}));
  EXPECT_FALSE(contains(members, "./Fixaro-old.crash"));
}

// The example in the README, run as it stands from a folder holding its two
// files: relative names are packed as given.
TEST_F(Programs, TheReadmeExampleWorks) {
  std::ifstream readme(REELFIX_SOURCE_DIR "/README.md");
  std::string line;
  std::vector<std::string> example;
  while (std::getline(readme, line)) {
    if (line.rfind("build/bin/FaultscoutReporter ", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) example.push_back(word);
    break;
  }
  ASSERT_FALSE(example.empty()) << "no FaultscoutReporter example in the README";
  example[0] = kBin + "/FaultscoutReporter";
  const std::string folder = root_.path() + "/here";
  ASSERT_TRUE(crashtest::writeFile(folder + "/some.crash", "Signal: 11 (SIGSEGV)\n"));
  ASSERT_TRUE(crashtest::writeFile(folder + "/some.log", "LOG START\n"));

  const auto result = crashtest::run(example, environment_, folder);
  ASSERT_EQ(result.status, 0) << result.output;
  const auto archives = crashtest::archivesIn(crashFolder_);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(crashtest::archiveMembers(archives[0]),
            (std::vector<std::string>{"./Report.txt", "./some.crash", "./some.log"}));
}

// A folder where a file is expected would be archived whole: the report is
// refused, an attachment left out.
TEST_F(Programs, ReporterRefusesAFolderWhereAFileIsExpected) {
  const std::string folder = root_.path() + "/reports";
  ASSERT_TRUE(crashtest::writeFile(folder + "/Fixaro.crash", "report\n"));
  ASSERT_TRUE(crashtest::writeFile(folder + "/secret.txt", "not for the archive\n"));
  EXPECT_EQ(crashtest::run({kBin + "/FaultscoutReporter", "--q", "--f", folder}, environment_).status, 1);
  EXPECT_TRUE(crashtest::archivesIn(crashFolder_).empty());

  const auto result = crashtest::run(
      {kBin + "/FaultscoutReporter", "--x", folder, "--q", "--f", folder + "/Fixaro.crash"}, environment_);
  ASSERT_EQ(result.status, 0);
  const auto archives = crashtest::archivesIn(crashFolder_);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(crashtest::archiveMembers(archives[0]), (std::vector<std::string>{"./Report.txt", "./Fixaro.crash"}));
}
