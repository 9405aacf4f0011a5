/*
 * Tests KQLog's line format, level threshold, append and overwrite modes, and its size limit: past
 * the limit the log moves aside to a ".1" copy that replaces any older one, and lines from several
 * threads stay whole and in order across that move.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "KQLog.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;

// Each line comes back without its newline; a missing file gives none.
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
    // An empty source name prints only "(135)", and an empty value leaves a trailing space after
    // the message.
    log.write("", 135, KQLog::kInfo, "KqVideoRepair v1.1.0", "");
    log.write("Manager.cpp", 7, KQLog::kError, "Saved:", std::wstring(L"/tmp/caf\u00e9.mov"));
    // A wide string value is written as UTF-8 and a number as its digits.
    log.write("Manager.cpp", 8, KQLog::kWarning, "count", 42);
  }
  const auto written = lines(file);
  ASSERT_EQ(written.size(), 3u);
  // Month, day, hour, minute and second are written without zero padding, so single digits stand
  // alone.
  const std::string time =
      R"(\d{4}-([1-9]|1[0-2])-([1-9]|[12]\d|3[01]) ([0-9]|1\d|2[0-3]):([0-9]|[1-5]\d):([0-9]|[1-5]\d))";
  EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(\[INFO\] )" + time + R"( \(135\) KqVideoRepair v1\.1\.0 )")))
      << written[0];
  EXPECT_TRUE(
      std::regex_match(written[1], std::regex(R"(\[ERROR\] )" + time + R"( Manager\.cpp\(7\) Saved: /tmp/café\.mov)")))
      << written[1];
  EXPECT_TRUE(std::regex_match(written[2], std::regex(R"(\[WARNING\] )" + time + R"( Manager\.cpp\(8\) count 42)")))
      << written[2];
}

TEST(KQLog, ThresholdDropsLowerLevels) {
  TempDir dir;
  const std::string file = dir.file("engine.log");
  KQLog log(KQLog::kInfo, file, KQLog::APPEND);
  log.write("a.cpp", 1, KQLog::kDebug, "hidden", "x");
  // The file is read while the log is still open, so each kept line must already be on disk.
  EXPECT_TRUE(lines(file).empty());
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
  ASSERT_EQ(lines(file).size(), 1u);
  EXPECT_NE(lines(file)[0].find("third"), std::string::npos);
}

TEST(KQLog, UnopenableFileIsReportedNotFatal) {
  KQLog log(KQLog::kDebug, "/nonexistent-folder/engine.log", KQLog::APPEND);
  EXPECT_FALSE(log.isOpen());
  log.write("a", 1, KQLog::kError, "nowhere", "");  // must not crash
}

// A looser time pattern than the exact one above, used where only the form matters.
const std::string kTime = R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2})";

int64_t sizeOf(const std::string& path) {
  // Opening at the end makes tellg the size; a file that does not exist gives -1.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<int64_t>(in.tellg()) : -1;
}

TEST(KQLog, RotatesPastItsLimitReplacingTheOlderCopy) {
  TempDir dir;
  const std::string file = dir.file("KqVideoRepair.log");
  { std::ofstream(file + ".1") << "from an older run\n"; }
  { std::ofstream(file) << "earlier line\n"; }
  constexpr uint64_t kLimit = 3000;
  {
    KQLog log(KQLog::kDebug, file, KQLog::APPEND, kLimit);
    // 80 lines of 44 to 50 bytes plus the earlier line pass 3000 bytes once, so exactly one move
    // aside happens.
    for (int i = 0; i < 80; ++i) log.write("Sep.cpp", i, KQLog::kInfo, "frame", i);  // 44 to 50 bytes a line
  }
  const auto older = lines(file + ".1");
  const auto current = lines(file);
  ASSERT_FALSE(older.empty());
  EXPECT_EQ(older[0], "earlier line") << "the appended file is what moves aside";
  for (const auto& line : older) EXPECT_NE(line, "from an older run");
  // The 81 is the 80 written lines plus the earlier line that was already in the file.
  EXPECT_EQ(older.size() + current.size(), 81u);
  EXPECT_LE(sizeOf(file + ".1"), static_cast<int64_t>(kLimit));
  EXPECT_LE(sizeOf(file), static_cast<int64_t>(kLimit));
  // The lines keep their form and their order across the two files.
  std::vector<std::string> all(older.begin() + 1, older.end());
  all.insert(all.end(), current.begin(), current.end());
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(std::regex_match(all[i], std::regex(R"(\[INFO\] )" + kTime + " Sep\\.cpp\\(" + n + "\\) frame " + n)))
        << all[i];
  }
}

TEST(KQLog, SeveralWritersAcrossARotationLoseAndSplitNoLine) {
  TempDir dir;
  const std::string file = dir.file("KqVideoRepair.log");
  constexpr int kThreads = 4;
  constexpr int kLines = 60;
  // About 9 KB in all: one rotation, so every line is in one of the two files.
  constexpr uint64_t kLimit = 6000;
  {
    KQLog log(KQLog::kDebug, file, KQLog::APPEND, kLimit);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) log.write("w.cpp", t, KQLog::kDebug, "line", i);
      });
    for (auto& writer : writers) writer.join();
  }
  auto all = lines(file + ".1");
  ASSERT_FALSE(all.empty()) << "no rotation happened";
  const auto current = lines(file);
  all.insert(all.end(), current.begin(), current.end());
  EXPECT_LE(sizeOf(file + ".1"), static_cast<int64_t>(kLimit));
  EXPECT_LE(sizeOf(file), static_cast<int64_t>(kLimit));
  std::map<int, std::vector<int>> seen;
  // The single \d for the source line holds because the thread numbers 0 to 3 are used as line
  // numbers.
  const std::regex form(R"(\[DEBUG\] )" + kTime + R"( w\.cpp\((\d)\) line (\d+))");
  for (const auto& line : all) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, form)) << line;
    seen[std::stoi(match[1])].push_back(std::stoi(match[2]));
  }
  ASSERT_EQ(seen.size(), size_t{kThreads});
  std::vector<int> expected(kLines);
  for (int i = 0; i < kLines; ++i) expected[i] = i;
  // Each writer's numbers must come back complete and in order, whatever the interleaving.
  for (const auto& [thread, numbers] : seen) EXPECT_EQ(numbers, expected) << "writer " << thread;
}

TEST(KQLog, LevelNames) {
  EXPECT_EQ(KQLog::levelFromName("DEBUG"), KQLog::kDebug);
  EXPECT_EQ(KQLog::levelFromName("Info"), KQLog::kInfo);
  EXPECT_EQ(KQLog::levelFromName("warning"), KQLog::kWarning);
  // The name is matched without regard to case.
  EXPECT_EQ(KQLog::levelFromName("error"), KQLog::kDebug);
}

}  // namespace
