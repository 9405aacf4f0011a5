// How results reach the user's folder and what a dead process leaves: names
// are taken atomically and never shared, and a later run removes the private
// leftovers of a process that is gone, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "KQPath.h"
#include "PendingFiles.h"
#include "PublishFile.h"
#include "WorkFolderLock.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Opens a temporary ofstream, so the file is created or truncated and closed within this
// statement; write errors are not checked.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Reads the whole file into one string; a missing file gives an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each case runs in a new folder, and every present file holds "old <name>", so a replaced file
// would show up as changed content.
TEST(PublishFile, TakesTheFirstFreeNameAndNeverReplacesOne) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    const char* expected;
  };
  // The " (n)" goes before the last dot, so "a.b.mkv" becomes "a.b (1).mkv"; with no dot, or only
  // a leading one as in ".hidden", it goes at the end.
  const Case cases[] = {
      {"clip.MP4", {}, "clip.MP4"},
      {"clip.MP4", {"clip.MP4"}, "clip (1).MP4"},
      {"clip.MP4", {"clip.MP4", "clip (1).MP4"}, "clip (2).MP4"},
      {"clip", {"clip"}, "clip (1)"},
      {".hidden", {".hidden"}, ".hidden (1)"},
      {"a.b.mkv", {"a.b.mkv"}, "a.b (1).mkv"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.present) writeText(dir.file(name), "old " + name);
    const std::string temporary = util::PrivateTemporaryPath(dir.path(), "mp4");
    writeText(temporary, "new");
    std::string published;
    int error = 0;
    ASSERT_TRUE(util::PublishFile(temporary, dir.path(), c.name, published, error)) << c.name;
    EXPECT_EQ(published, dir.file(c.expected)) << c.name;
    EXPECT_EQ(readText(published), "new") << c.name;
    // A successful publish leaves no temporary behind; its content is now under the published
    // name.
    EXPECT_FALSE(fs::exists(temporary)) << c.name;
    // Every file that was already there still has its old content, so no existing name was taken
    // over.
    for (const std::string& name : c.present) EXPECT_EQ(readText(dir.file(name)), "old " + name) << c.name;
  }
}

TEST(PublishFile, ConcurrentSavesOfOneNameAllKeepTheirOwnFile) {
  TempDir dir;
  constexpr int kWriters = 16;
  std::vector<std::string> published(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // Each thread writes only its own slot published[i], so the shared vector needs no lock.
    writers.emplace_back([&, i] {
      const std::string temporary = util::PrivateTemporaryPath(dir.path(), "mov");
      writeText(temporary, "writer " + std::to_string(i));
      int error = 0;
      EXPECT_TRUE(util::PublishFile(temporary, dir.path(), "GOPR0001.MOV", published[i], error));
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Sixteen distinct paths show that no two writers got the same name.
  const std::set<std::string> distinct(published.begin(), published.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(readText(published[i]), "writer " + std::to_string(i));
  // Exactly kWriters entries remain in the folder, so no temporary or extra file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), kWriters);
}

TEST(PublishFile, ANameTooLongIsReportedAndTheTemporaryKept) {
  TempDir dir;
  const std::string temporary = util::PrivateTemporaryPath(dir.path(), "mkv");
  writeText(temporary, "data");
  std::string published;
  int error = 0;
  // The 304-character name is longer than the usual 255-byte file name limit, so publishing must
  // fail.
  EXPECT_FALSE(util::PublishFile(temporary, dir.path(), std::string(300, 'n') + ".mkv", published, error));
  EXPECT_EQ(error, ENAMETOOLONG);
  // On failure the temporary stays, so the caller still has the data.
  EXPECT_TRUE(fs::exists(temporary));
}

// A child process that takes the lock of `folder`, notes a temporary in
// `saveFolder`, reports through a pipe, then waits to be killed.
pid_t holdWorkFolder(const std::string& folder, const std::string& temporary) {
  // The pipe makes the parent wait until the child has tried the lock and written its temporary;
  // only 'y' means the lock was taken.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    kq::WorkFolderLock lock;
    const bool locked = lock.acquire(folder);
    // The global temp folder is set to the work folder before the PendingFile is made; the test
    // later looks for notes under PendingNotesFolder of that same folder.
    KQPath::g_strVideoRepairTempDir = KQPath::s2ws(folder);
    util::PendingFile pending(temporary);
    writeText(temporary, "half a video");
    const char answer = locked ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    // The child keeps holding the lock until it is sent SIGKILL.
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 0;
  // A failed read, an end of file from a child that died, or an 'n' all give -1.
  const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  return ok ? child : -1;
}

TEST(WorkFolderLock, AFolderIsStaleOnlyOnceItsProcessIsGone) {
  TempDir cache;
  TempDir saves;
  const std::string live = cache.file("work-live");
  const std::string dead = cache.file("work-dead");
  const std::string unrelated = cache.file("someone-elses");
  for (const std::string& folder : {live, dead, unrelated}) fs::create_directory(folder);
  writeText(unrelated + "/keep.txt", "not ours");
  const std::string liveTemporary = util::PrivateTemporaryPath(saves.path(), "mp4");
  const std::string deadTemporary = util::PrivateTemporaryPath(saves.path(), "mp4");
  // A note may name anything; only our own private names are ever removed.
  const std::string userFile = saves.file("holiday.mp4");
  writeText(userFile, "the user's video");

  const pid_t liveHolder = holdWorkFolder(live, liveTemporary);
  const pid_t deadHolder = holdWorkFolder(dead, deadTemporary);
  ASSERT_GT(liveHolder, 0);
  ASSERT_GT(deadHolder, 0);
  fs::create_directories(util::PendingNotesFolder(dead));
  // The forged note names the user's own file, which must survive because it is not one of the
  // private temporary names.
  writeText(util::PendingNotesFolder(dead) + "/forged", userFile);

  // Both holders are alive, so nothing is stale, and a second lock on the live folder must fail.
  EXPECT_EQ(kq::RemoveStaleWorkFolders(cache.path()), 0);
  kq::WorkFolderLock second;
  EXPECT_FALSE(second.acquire(live));

  // SIGKILL gives the child no chance to clean up, and waitpid reaps it so the process is really
  // gone.
  kill(deadHolder, SIGKILL);
  waitpid(deadHolder, nullptr, 0);
  // Only the dead holder's folder counts: it and its temporary are removed, while the live folder,
  // its temporary and the unrelated folder stay.
  EXPECT_EQ(kq::RemoveStaleWorkFolders(cache.path()), 1);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(deadTemporary));
  EXPECT_EQ(readText(userFile), "the user's video");
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(liveTemporary));
  EXPECT_TRUE(fs::exists(unrelated + "/keep.txt"));

  kill(liveHolder, SIGKILL);
  waitpid(liveHolder, nullptr, 0);
  // Once the live holder is killed, its lock can be taken.
  EXPECT_TRUE(second.acquire(live));
}

TEST(PendingFiles, TheQuickExitRemovesWhatIsStillRegistered) {
  TempDir dir;
  const std::string kept = dir.file(".reelfix-a.part.mp4");
  const std::string finished = dir.file(".reelfix-b.part.mp4");
  writeText(kept, "x");
  writeText(finished, "y");
  util::PendingFile running(kept);
  { util::PendingFile done(finished); }
  util::RemovePendingFilesNow();
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(finished));
}

}  // namespace
