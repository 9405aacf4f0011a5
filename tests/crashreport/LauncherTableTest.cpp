// From command line and crash folders to what the reporter is handed: the
// report chosen (newest, recent enough, named after the program) and the
// reporter's arguments in their fixed order, or no reporter at all.
#include <gtest/gtest.h>

#include <optional>

#include "ArgumentParser.h"
#include "CrashFileFinder.h"
#include "CrashTestSupport.h"
#include "ReportLauncher.h"

namespace {

// One crash file a case creates: the index into the two folders, its file name, and the age
// crashtest::setAge gives it, in seconds.
struct Report {
  int folder;          // 0 the system folder, 1 the user's folder
  std::string name;
  double ageSeconds;
};

// One case: the words after the program name, the files to create, the index into `reports` of the
// file expected to be handed over, and the reporter arguments expected before that path.
struct LauncherCase {
  const char* label;
  std::vector<std::string> commandLine;
  std::vector<Report> reports;
  std::optional<size_t> chosen;       // the report handed over, or none started
  std::vector<std::string> expected;  // the reporter's arguments before the report path
};

// kFullLine gives each option once in long form, plus two attachments. kFullArguments is what it
// becomes: --database to --c, --appname to --a, --version to --v, each --attachment to --x in
// order, then --q and --f. The local name is not passed on.
const std::vector<std::string> kFullLine = {"--database", "D",          "--appname", "A",          "--version", "1.0",
                                            "--localname", "P",         "--attachment", "a",       "--attachment", "b"};
const std::vector<std::string> kFullArguments = {"--c", "D", "--a", "A", "--v", "1.0", "--x", "a", "--x", "b", "--q", "--f"};

// The cases turn on the 20 s window, the file name starting with the search name and ending in
// ".crash" in any case, newest modification time across both folders, and required options. In the
// row without --localname, the search name falls back to the application name, so A.crash wins
// over P.crash.
const LauncherCase kCases[] = {
    {"long options in order", kFullLine, {{0, "P-1.crash", 1}}, 0, kFullArguments},
    {"short options in any order",
     {"-x", "a", "-l", "P", "-v", "1.0", "-x", "b", "-a", "A", "-d", "D"},
     {{1, "P-1.crash", 1}},
     0,
     kFullArguments},
    {"unknown options are skipped",
     {"--database", "D", "--color", "--appname", "A", "-z", "--version", "1.0", "--localname", "P"},
     {{1, "P-1.crash", 1}},
     0,
     {"--c", "D", "--a", "A", "--v", "1.0", "--q", "--f"}},
    {"report 25 s old is outside the 20 s window", kFullLine, {{0, "P-1.crash", 25}}, std::nullopt, {}},
    {"report 19 s old is inside it", kFullLine, {{1, "P-1.crash", 19}}, 0, kFullArguments},
    {"newer report in the user's folder wins",
     kFullLine,
     {{0, "P-old.crash", 10}, {1, "P-new.crash", 2}},
     1,
     kFullArguments},
    {"newer report in the system folder wins",
     kFullLine,
     {{0, "P-new.crash", 2}, {1, "P-old.crash", 10}},
     0,
     kFullArguments},
    {"newest report without the search name is ignored",
     kFullLine,
     {{0, "Other-1.crash", 1}, {1, "P-1.crash", 5}},
     1,
     kFullArguments},
    {"only reports of other programs", kFullLine, {{0, "Other-1.crash", 1}, {1, "Viewlet.crash", 1}}, std::nullopt, {}},
    {"extension other than crash", kFullLine, {{0, "P-1.log", 1}, {1, "P-1.crash.gz", 1}}, std::nullopt, {}},
    {"extension in capitals", kFullLine, {{0, "P-1.CRASH", 1}}, 0, kFullArguments},
    {"application name searched without a local name",
     {"--database", "D", "--appname", "A", "--version", "1.0"},
     {{0, "A.crash", 1}, {1, "P.crash", 1}},
     0,
     {"--c", "D", "--a", "A", "--v", "1.0", "--q", "--f"}},
    {"missing --version starts no reporter",
     {"--database", "D", "--appname", "A", "--localname", "P", "--attachment", "a"},
     {{0, "P-1.crash", 1}},
     std::nullopt,
     {}},
    {"empty --database starts no reporter",
     {"--database", "", "--appname", "A", "--version", "1.0", "--localname", "P"},
     {{0, "P-1.crash", 1}},
     std::nullopt,
     {}},
    {"option without its argument", {"--database", "D", "--appname", "A", "--localname", "P", "--version"},
     {{0, "P-1.crash", 1}}, std::nullopt, {}},
};

}  // namespace

// For each row: create and age the files, build argv, parse it, search both folders, then check
// that prepareReport gives no arguments or the expected ones ending in the chosen path.
TEST(LauncherTable, ReportAndReporterArguments) {
  for (const LauncherCase& row : kCases) {
    SCOPED_TRACE(row.label);
    crashtest::TempFolder root;
    ASSERT_FALSE(root.path().empty());
    // The user's folder is named after the program, as it is in real life:
    // only the report's own name may decide.
    const std::vector<std::string> folders = {root.path() + "/system/", root.path() + "/P/crash/"};
    std::vector<std::string> paths;
    for (const Report& report : row.reports) {
      paths.push_back(folders[report.folder] + report.name);
      ASSERT_TRUE(crashtest::writeFile(paths.back(), "report"));
      ASSERT_TRUE(crashtest::setAge(paths.back(), report.ageSeconds));
    }

    // argv is built as a program receives it: the program name, the words, then a null. The
    // word.data() pointers stay valid because `words` is not changed afterwards.
    std::vector<std::string> words{"Faultscout"};
    words.insert(words.end(), row.commandLine.begin(), row.commandLine.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    faultscout::ArgumentParser parser;
    parser.parserArgv(static_cast<int>(words.size()), argv.data());

    const faultscout::CrashFileFinder finder(folders, std::chrono::seconds(20));
    // searchNameFor chooses the name from the parsed options, and find returns the full path of
    // the chosen file. When the table expects none, the arguments must be empty whatever was
    // found.
    const std::string found = finder.find(faultscout::searchNameFor(parser));
    const auto arguments = faultscout::prepareReport(parser, found);
    if (!row.chosen) {
      EXPECT_FALSE(arguments.has_value()) << "found " << found;
      continue;
    }
    ASSERT_TRUE(arguments.has_value()) << "found " << found;
    std::vector<std::string> expected = row.expected;
    // The reporter's last argument is the full path of the chosen report.
    expected.push_back(paths[*row.chosen]);
    EXPECT_EQ(*arguments, expected);
  }
}

// The report is found and then deleted before prepareReport runs, so prepareReport must refuse a
// path whose file is gone.
TEST(LauncherTable, VanishedReportStartsNoReporter) {
  crashtest::TempFolder root;
  const std::string path = root.path() + "/P-1.crash";
  ASSERT_TRUE(crashtest::writeFile(path, "report"));
  faultscout::ArgumentParser parser;
  parser.database = "D";
  parser.appName = "A";
  parser.version = "1.0";
  const std::string found = faultscout::CrashFileFinder({root.path()}, std::chrono::seconds(20)).find("P");
  ASSERT_EQ(found, path);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_FALSE(faultscout::prepareReport(parser, found).has_value());
}

// A folder that does not exist is passed over without failing the search. An empty search name
// finds nothing, even though any file name starts with "".
TEST(LauncherTable, MissingFoldersAndEmptySearchNameFindNothing) {
  crashtest::TempFolder root;
  ASSERT_TRUE(crashtest::writeFile(root.path() + "/P-1.crash", "report"));
  const faultscout::CrashFileFinder finder({root.path() + "/absent", root.path()}, std::chrono::seconds(20));
  EXPECT_EQ(finder.find("P"), root.path() + "/P-1.crash");
  EXPECT_EQ(finder.find(""), "");
}
