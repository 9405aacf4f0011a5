/*
 * Checks the log writer's line format, its level threshold, appending versus overwriting on open,
 * a path that cannot be opened, and level names parsed from text. Each test writes to a fresh
 * temporary file and reads it back with lines(), so what is counted is what has reached the file.
 */
#include "core/KQLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;

// Reads the file anew on each call; a file that cannot be opened gives an empty list.
std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(KQLog, LineHasTagUnpaddedTimeSourceLineMessageAndValue) {
  TempDir dir;
  const std::string file = dir.file("engine.log");
  {
    KQLog log(KQLog::kDebug, file, KQLog::APPEND);
    ASSERT_TRUE(log.isOpen());
    log.write("", 135, KQLog::kInfo, "KqVideoRepair v1.1.0", "");
    log.write("Manager.cpp", 7, KQLog::kError, "Saved:", std::wstring(L"/tmp/caf\u00e9.mov"));
    log.write("Manager.cpp", 8, KQLog::kWarning, "count", 42);
  }
  const auto written = lines(file);
  ASSERT_EQ(written.size(), 3u);
  // Month, day and time fields carry no leading zero: an hour of nine reads 9, not 09.
  const std::string time = R"(\d{4}-([1-9]|1[0-2])-([1-9]|[12]\d|3[01]) ([0-9]|1\d|2[0-3]):([0-9]|[1-5]\d):([0-9]|[1-5]\d))";
  // An empty source name leaves only "(135)", and an empty value still leaves a space after the
  // message.
  EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(\[INFO\] )" + time + R"( \(135\) KqVideoRepair v1\.1\.0 )")))
      << written[0];
  EXPECT_TRUE(std::regex_match(written[1], std::regex(R"(\[ERROR\] )" + time + R"( Manager\.cpp\(7\) Saved: /tmp/café\.mov)")))
      << written[1];
  EXPECT_TRUE(std::regex_match(written[2], std::regex(R"(\[WARNING\] )" + time + R"( Manager\.cpp\(8\) count 42)")))
      << written[2];
}

TEST(KQLog, ThresholdDropsLowerLevels) {
  TempDir dir;
  const std::string file = dir.file("engine.log");
  KQLog log(KQLog::kInfo, file, KQLog::APPEND);
  log.write("a.cpp", 1, KQLog::kDebug, "hidden", "x");
  EXPECT_TRUE(lines(file).empty());
  // The log is still open here, so the kInfo line must be in the file when write returns for the
  // next check to see it.
  log.write("a.cpp", 2, KQLog::kInfo, "shown", "x");
  EXPECT_EQ(lines(file).size(), 1u);
}

TEST(KQLog, AppendKeepsEarlierRunsAndOverStartsAfresh) {
  TempDir dir;
  const std::string file = dir.file("engine.log");
  { KQLog(KQLog::kDebug, file, KQLog::APPEND).write("a", 1, KQLog::kDebug, "first", ""); }
  { KQLog(KQLog::kDebug, file, KQLog::APPEND).write("a", 2, KQLog::kDebug, "second", ""); }
  EXPECT_EQ(lines(file).size(), 2u);
  { KQLog(KQLog::kDebug, file, KQLog::OVER).write("a", 3, KQLog::kDebug, "third", ""); }
  // OVER truncated the two earlier lines.
  ASSERT_EQ(lines(file).size(), 1u);
  EXPECT_NE(lines(file)[0].find("third"), std::string::npos);
}

TEST(KQLog, UnopenableFileIsReportedNotFatal) {
  // Opening a file in a folder that does not exist fails; writing to it afterwards is still
  // allowed.
  KQLog log(KQLog::kDebug, "/nonexistent-folder/engine.log", KQLog::APPEND);
  EXPECT_FALSE(log.isOpen());
  log.write("a", 1, KQLog::kError, "nowhere", "");  // must not crash
}

TEST(KQLog, LevelNames) {
  EXPECT_EQ(KQLog::levelFromName("DEBUG"), KQLog::kDebug);
  EXPECT_EQ(KQLog::levelFromName("Info"), KQLog::kInfo);
  EXPECT_EQ(KQLog::levelFromName("warning"), KQLog::kWarning);
  EXPECT_EQ(KQLog::levelFromName("error"), KQLog::kDebug);
}

}  // namespace
