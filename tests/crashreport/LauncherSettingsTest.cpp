// "CrashFileTimeInterval" from the key=value file beside the launcher.
#include <gtest/gtest.h>

#include <optional>

#include "CrashTestSupport.h"
#include "LauncherSettings.h"

// Every value that is not a whole positive number fitting the setting falls back to 20: "10s"
// shows that trailing text is refused, and the 14-digit row shows that an overflowing value gives
// the default, not a clipped number. Spaces around key and value and a trailing "\r" are accepted.
TEST(LauncherSettings, CrashFileTimeInterval) {
  struct Row {
    const char* label;
    std::optional<std::string> file;  // none: no file at all
    int expected;
  };
  const Row rows[] = {
      {"no file", std::nullopt, 20},
      {"no key", "SupportURL=https://example.invalid/\n", 20},
      {"value", "CrashFileTimeInterval=45\n", 45},
      {"spaces, comments and other keys", "# seconds\n  Other = 3\n CrashFileTimeInterval = 7 \r\n", 7},
      {"last line without newline", "CrashFileTimeInterval=12", 12},
      {"commented out", "#CrashFileTimeInterval=5\n", 20},
      {"not a number", "CrashFileTimeInterval=soon\n", 20},
      {"trailing text", "CrashFileTimeInterval=10s\n", 20},
      {"zero", "CrashFileTimeInterval=0\n", 20},
      {"negative", "CrashFileTimeInterval=-5\n", 20},
      {"too large", "CrashFileTimeInterval=99999999999999\n", 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh folder for each row means the file exists only when that row writes it.
    crashtest::TempFolder folder;
    const std::string path = folder.path() + "/Faultscout.conf";
    if (row.file) {
      ASSERT_TRUE(crashtest::writeFile(path, *row.file));
    }
    EXPECT_EQ(faultscout::crashFileTimeInterval(path), row.expected);
  }
}

TEST(LauncherSettings, BuiltFileBesideTheLauncherHoldsTheDefault) {
  // The config file built next to the binaries must carry the same 20 that the code falls back to.
  EXPECT_EQ(faultscout::readSetting(std::string(REELFIX_BIN_DIR) + "/Faultscout.conf", "CrashFileTimeInterval"), "20");
}
