/*
 * Tests KQPath's wide-string path helpers: name and extension splitting, UTF-8 conversion that
 * escapes bytes which are not UTF-8 so they come back unchanged, one-level folder creation, tree
 * deletion that leaves symbolic links and their targets, string replacement, path joining, UUIDs,
 * and free names made by numbering.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <regex>

#include "KQPath.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(KQPath, FileNameAndExtension) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* extension;
  };
  // Only the last dot counts and a dot in a folder name is ignored; with no dot at all the
  // extension is the whole name, and ".hidden" gives "hidden".
  const Case cases[] = {
      {L"/a/b.c/name", L"name", L"name"},     {L"/videos/clip.tar.MP4", L"clip.tar.MP4", L"MP4"},
      {L"clip.mov", L"clip.mov", L"mov"},     {L"/x/caf\u00e9 \u65e5\u672c.MTS", L"caf\u00e9 \u65e5\u672c.MTS", L"MTS"},
      {L"/x/.hidden", L".hidden", L"hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KQPath(c.path).filename(), c.name) << KQPath::ws2s(c.path);
    EXPECT_EQ(KQPath(c.path).extension(), c.extension) << KQPath::ws2s(c.path);
  }
}

TEST(KQPath, Utf8ConversionRoundTripsWithoutTouchingTheLocale) {
  // Querying with nullptr reads the locale without changing it, so the two reads show conversion
  // left it alone.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const std::string text = "/home/j\xc3\xbcrgen/\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac.mov";
  const std::wstring wide = KQPath::s2ws(text);
  EXPECT_EQ(wide, L"/home/j\u00fcrgen/\u65e5\u672c \U0001F3AC.mov");
  EXPECT_EQ(KQPath::ws2s(wide), text);
  EXPECT_EQ(kq::wstring_to_utf8(kq::utf8_to_wstring(text)), text);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

// Linux names are bytes: whatever is no UTF-8 travels as an escaped byte and
// comes back unchanged; only a lone surrogate that no byte stands for becomes U+FFFD.
TEST(KQPath, NamesThatAreNoUtf8RoundTripByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring wide;
  };
  // Each byte that does not start valid UTF-8 becomes 0xDC00 plus the byte: 0x80 becomes 0xDC80,
  // and ws2s turns it back into that byte.
  const Case cases[] = {
      {"Latin-1 byte", "caf\xe9.mkv", L"caf\xdce9.mkv"},
      {"lone continuation byte", "a\x80z", L"a\xdc80z"},
      {"cut sequence at the end", "clip\xe6\x97", L"clip\xdce6\xdc97"},
      {"overlong slash", "\xc0\xaf", L"\xdcc0\xdcaf"},
      {"encoded surrogate", "\xed\xa0\x80", L"\xdced\xdca0\xdc80"},
      {"0xFF", "\xff", L"\xdcff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KQPath::s2ws(c.bytes), c.wide) << c.name;
    EXPECT_EQ(KQPath::ws2s(KQPath::s2ws(c.bytes)), c.bytes) << c.name;
  }
  EXPECT_EQ(KQPath::ws2s(std::wstring(1, wchar_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(KQPath::ws2s(std::wstring(1, wchar_t(0xDC41))), "\xef\xbf\xbd");  // no byte below 0x80 is escaped
}

TEST(KQPath, CreateDirectoriesMakesOneLevelOnly) {
  TempDir dir;
  const std::wstring deep = KQPath::s2ws(dir.file("missing/child"));
  KQPath::create_directories(deep);
  // The missing parent is not made, so the child is not made either.
  EXPECT_FALSE(KQPath::exists(deep));
  const std::wstring one = KQPath::s2ws(dir.file("one"));
  KQPath::create_directories(one);
  EXPECT_TRUE(KQPath::exists(one));
}

TEST(KQPath, DeleteAllRemovesTreeButNeverFollowsLinks) {
  TempDir dir;
  const std::string tree = dir.file("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0775), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0775), 0);
  WriteFile(tree + "/a.bin", {1, 2, 3});
  WriteFile(tree + "/sub/b.bin", {4});
  KQPath::deleteAll(KQPath::s2ws(tree));
  EXPECT_FALSE(KQPath::exists(KQPath::s2ws(tree)));

  const std::string target = dir.file("target");
  ASSERT_EQ(mkdir(target.c_str(), 0775), 0);
  WriteFile(target + "/keep.bin", {5});
  const std::string link = dir.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Deleting by the link's path leaves the link itself, as lstat shows, and the file in its
  // target.
  KQPath::deleteAll(KQPath::s2ws(link));
  struct stat info {};
  EXPECT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(KQPath::exists(KQPath::s2ws(target + "/keep.bin")));
}

TEST(KQPath, ReplaceGetFilePathAndUuid) {
  std::wstring path = L"C:\\\\videos\\clip.mov";
  KQPath::wsreplace(path, L"\\", L"/");
  EXPECT_EQ(path, L"C://videos/clip.mov");

  std::string a, b;
  KQPath::getfilepath("/work", "x.mov", a);
  // A slash is added only when the folder does not end with one, so both calls give the same path.
  KQPath::getfilepath("/work/", "x.mov", b);
  EXPECT_EQ(a, "/work/x.mov");
  EXPECT_EQ(a, b);

  const std::string uuid = KQPath::generate_uuid();
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << uuid;
  // Two calls must give different values.
  EXPECT_NE(uuid, KQPath::generate_uuid());
}

TEST(KQPath, UniquePathNeverNamesAnExistingEntry) {
  TempDir dir;
  const std::wstring folder = KQPath::s2ws(dir.path());
  EXPECT_EQ(KQPath::unique_path(folder, L"clip.MOV"), folder + L"/clip.MOV");
  WriteFile(dir.file("clip.MOV"), {1});
  EXPECT_EQ(KQPath::unique_path(folder, L"clip.MOV"), folder + L"/clip (1).MOV");
  WriteFile(dir.file("clip (1).MOV"), {1});
  // lstat-style checks see the dangling link, so "(2)" counts as taken and numbering moves on to
  // "(3)".
  ASSERT_EQ(symlink("/nonexistent", dir.file("clip (2).MOV").c_str()), 0);  // a dangling link is taken too
  // The number goes in before the extension, and the folder's trailing slash is not doubled.
  EXPECT_EQ(KQPath::unique_path(folder + L"/", L"clip.MOV"), folder + L"/clip (3).MOV");
  EXPECT_EQ(KQPath::unique_path(folder, L"noext"), folder + L"/noext");
}

}  // namespace
