// The manager as a host sees it: loaded with dlopen, driven through its
// virtual table, answering through the host's callback object.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/ManagerFixture.h"

namespace {

using namespace testing_support;
using Calls = std::vector<std::string>;

// Each test gets a fresh 1-second MKV whose extension is upper-case, and a save folder name.
class Manager : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    video = dir.file("clip.MKV");
    MakeClip(video, 1, {"-c:v", "mpeg4", "-c:a", "aac"});
    saveDir = dir.file("saved");
  }
  // Repairs `video` and returns the repaired copy in the work folder.
  std::string repaired() {
    EXPECT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
    // The record is cleared after the repair, so the test sees only the calls that follow.
    delegate.clear();
    return previewOf(video);
  }
  std::string video;
  std::string saveDir;
};

// Init with a null delegate fails, creates no log, and leaves the manager refusing repairs.
TEST(ManagerInit, RefusesANullDelegateAndCreatesNoLog) {
  TempDir dir;
  IVideoRepairManager* manager = NewManagerFromLibrary();
  EXPECT_EQ(manager->Init(nullptr, W(dir.path()).c_str(), W(dir.file("work")).c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("KqVideoRepair.log")));
  EXPECT_EQ(manager->GeneralRepair(L"/x.mov"), -1);
}

TEST(ManagerInit, FallsBackToTheUserFoldersAndNeverRewritesBackslashes) {
  TempDir dir;
  const std::string cache = dir.file("cache");
  const std::string state = dir.file("state");
  ASSERT_EQ(mkdir(state.c_str(), 0775), 0);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  RecordingDelegate delegate;
  IVideoRepairManager* manager = NewManagerFromLibrary();
  // A work folder whose parent is missing, and a log folder that does not exist.
  EXPECT_EQ(manager->Init(&delegate, W(dir.file("no-logs")).c_str(), W(dir.file("a/b/work")).c_str()), 0);
  // With the work folder's parent missing and the log folder absent, Init falls back to
  // $XDG_CACHE_HOME/VR for work and $XDG_STATE_HOME for the log, and does not create the log
  // folder it was given.
  EXPECT_TRUE(std::filesystem::is_directory(cache + "/VR"));
  EXPECT_TRUE(std::filesystem::exists(state + "/KqVideoRepair.log"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("no-logs")));

  // On Linux a backslash is part of a name: "logs\\x" is not "logs/x".
  ASSERT_EQ(mkdir(dir.file("logs").c_str(), 0775), 0);
  ASSERT_EQ(mkdir(dir.file("logs/x").c_str(), 0775), 0);
  // Both "logs/x" and a folder literally named "logs\x" exist; the log must go into the latter.
  ASSERT_EQ(mkdir(dir.file("logs\\x").c_str(), 0775), 0);
  EXPECT_EQ(manager->Init(&delegate, W(dir.file("logs\\x")).c_str(), W(dir.file("work")).c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("logs\\x/KqVideoRepair.log")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("logs/x/KqVideoRepair.log")));
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_STATE_HOME");
}

TEST_F(Manager, GeneralRepairNotifiesKeepsDigestAndNamesResultByUuid) {
  ASSERT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
  // N0 codes are repair progress, bracketed by Start and Finish.
  EXPECT_EQ(delegate.calls(), (Calls{"N0:1", "Start", "N0:5", "N0:99", "Finish", "N0:100"}));

  const std::string result = previewOf(video);
  // The result is named by a 36-character UUID in the work folder and keeps the input's extension
  // as written, .MKV.
  EXPECT_TRUE(std::regex_match(result, std::regex(workDir + "/RepairedVideo/[0-9a-f-]{36}\\.MKV"))) << result;
  EXPECT_TRUE(Opens(result));
  struct stat info {};
  ASSERT_EQ(stat(result.c_str(), &info), 0);
  // The result is created with mode 0644.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  std::vector<std::filesystem::path> digests;
  // One digest per repair in logs/digests, named after the clip with a 14-digit stamp, holding the
  // input's first 4096 bytes.
  for (const auto& entry : std::filesystem::directory_iterator(logDir + "/digests")) digests.push_back(entry.path());
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_TRUE(std::regex_match(digests[0].filename().string(), std::regex("clip\\d{14}\\.dig")));
  std::vector<uint8_t> head = ReadFile(video);
  head.resize(4096);
  EXPECT_EQ(ReadFile(digests[0]), head);
}

TEST_F(Manager, GeneralRepairWithoutFfmpegFailsAfterStartAndFinish) {
  const std::string path = getenv("PATH");
  const std::string empty = dir.file("empty-bin");
  ASSERT_EQ(mkdir(empty.c_str(), 0775), 0);
  // PATH is emptied only while Init runs, yet the repair still fails later, so ffmpeg is looked up
  // at Init; the failure reports Start and Finish without the 5 and 99 steps.
  setenv("PATH", empty.c_str(), 1);
  const int initialised = manager->Init(&delegate, W(logDir).c_str(), W(workDir).c_str());
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(initialised, 0);
  EXPECT_EQ(manager->GeneralRepair(W(video).c_str()), -1);
  EXPECT_EQ(delegate.calls(), (Calls{"N0:1", "Start", "Finish", "N0:100"}));
  EXPECT_EQ(previewOf(video), "");
}

TEST_F(Manager, AdvanceRepairOfAnUnknownKindFailsWithStartAndFinish) {
  const std::string other = dir.file("clip.xyz");
  CopyFile(video, other);
  EXPECT_EQ(manager->AdvanceRepair(W(other).c_str(), W(video).c_str()), -1);
  EXPECT_EQ(delegate.calls(), (Calls{"N0:1", "Start", "Finish", "N0:100"}));
  // The unknown extension is refused after Start, yet the advanced-repair work folder exists
  // anyway.
  EXPECT_TRUE(std::filesystem::is_directory(workDir + "/AdvanceRepairedVideo"));
}

// A host built before the texts existed reads any code but 0 as save
// progress: unless it asks for them, it sees the documented sequence only.
TEST(ManagerNotifications, TextsReachOnlyAHostThatAskedForThem) {
  for (const bool wantTexts : {false, true}) {
    SCOPED_TRACE(wantTexts ? "host asked for texts" : "host did not ask");
    TempDir dir;
    const std::string video = dir.file("clip.MKV");
    MakeClip(video, 1, {"-c:v", "mpeg4", "-c:a", "aac"});
    const std::string logDir = dir.file("logs");
    ASSERT_EQ(mkdir(logDir.c_str(), 0775), 0);
    RecordingDelegate delegate;
    IVideoRepairManager* manager = NewManagerFromLibrary(wantTexts);
    ASSERT_EQ(manager->Init(&delegate, W(logDir).c_str(), W(dir.file("work")).c_str()), 0);

    // A failure with a cause, a save with a path, and a failed save.
    const std::string other = dir.file("clip.xyz");
    CopyFile(video, other);
    EXPECT_EQ(manager->AdvanceRepair(W(other).c_str(), W(video).c_str()), -1);
    ASSERT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
    ASSERT_EQ(manager->SaveAs(W(dir.file("saved")).c_str(), W(video).c_str()), 0);
    EXPECT_EQ(manager->SaveAs(W(dir.file("saved")).c_str(), W(other).c_str()), -1);

    // In order: the failed advanced repair, the successful general repair, the save (N1:5, N1:1,
    // N1:100), and the failed save, which reports only N1:5.
    EXPECT_EQ(delegate.calls(), (Calls{"N0:1", "Start", "Finish", "N0:100", "N0:1", "Start", "N0:5", "N0:99", "Finish",
                                       "N0:100", "N1:5", "N1:1", "N1:100", "N1:5"}));
    const std::vector<std::string> texts = delegate.messages();
    if (!wantTexts) {
      EXPECT_TRUE(texts.empty()) << texts.front();
    } else {
      ASSERT_EQ(texts.size(), 3u);
      // rfind(prefix, 0) == 0 checks that the text starts with prefix.
      EXPECT_EQ(texts[0].rfind("Error: there is no advanced repair for .xyz", 0), 0u) << texts[0];
      // The save's text carries the saved file's full path.
      EXPECT_EQ(texts[1], "Saved: " + dir.file("saved") + "/clip.MKV");
      EXPECT_EQ(texts[2].rfind("Error: ", 0), 0u) << texts[2];
    }
  }
}

TEST_F(Manager, DiscardDeletesTheRepairedCopyAndForgetsTheFile) {
  // The discard entry point is looked up by name in the loaded library.
  auto discard = reinterpret_cast<ReelfixDiscardRepairedFunction>(LibrarySymbol("ReelfixDiscardRepaired"));
  ASSERT_NE(discard, nullptr);
  const std::string result = repaired();
  ASSERT_TRUE(std::filesystem::exists(result));
  // Discarding a file never repaired returns 0 and leaves the other result in place.
  EXPECT_EQ(discard(manager, W(dir.file("never-listed.MKV")).c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(result));

  // Discarding the repaired file deletes its copy, clears its preview and makes SaveAs fail; a
  // second discard still returns 0.
  EXPECT_EQ(discard(manager, W(video).c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(result));
  EXPECT_EQ(previewOf(video), "");
  EXPECT_EQ(manager->SaveAs(W(saveDir).c_str(), W(video).c_str()), -1);
  EXPECT_EQ(discard(manager, W(video).c_str()), 0);
}

TEST_F(Manager, SaveKeepsTheNameNeverOverwritesAndReportsProgress) {
  const std::string result = repaired();
  ASSERT_FALSE(result.empty());

  // An empty result: start and end only.
  TruncateTo(result, 0);
  // An empty result is still saved, as a 0-byte file, with only the start, copy-start and end
  // reports.
  ASSERT_EQ(manager->SaveAs(W(saveDir).c_str(), W(video).c_str()), 0);
  EXPECT_EQ(delegate.calls(), (Calls{"N1:5", "N1:1", "N1:100"}));
  EXPECT_EQ(FileSize(saveDir + "/clip.MKV"), 0);

  // 250 MiB (sparse, so quick to make): a report per 100 MiB, and a new name.
  delegate.clear();
  // 250 MiB gives a report after each 100 MiB: 100/250 = 40 % and 200/250 = 80 %. The empty
  // clip.MKV from before is kept and the copy goes to "clip (1).MKV".
  TruncateTo(result, 250ll << 20);
  ASSERT_EQ(manager->SaveAs(W(saveDir).c_str(), W(video).c_str()), 0);
  EXPECT_EQ(delegate.calls(), (Calls{"N1:5", "N1:1", "N1:40", "N1:80", "N1:100"}));
  EXPECT_EQ(FileSize(saveDir + "/clip.MKV"), 0);
  EXPECT_EQ(FileSize(saveDir + "/clip (1).MKV"), 250ll << 20);
  struct stat info {};
  ASSERT_EQ(stat((saveDir + "/clip (1).MKV").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(Manager, SavingBesideTheDamagedFileLeavesItUntouched) {
  const std::string before = Sha1OfFile(video);
  repaired();
  // The damaged file's own folder already holds clip.MKV, so the copy is named "clip (1).MKV" and
  // the original keeps its digest.
  ASSERT_EQ(manager->SaveAs(W(dir.path()).c_str(), W(video).c_str()), 0);
  EXPECT_EQ(Sha1OfFile(video), before);
  EXPECT_TRUE(Opens(dir.file("clip (1).MKV")));
}

// Acts on the manager from inside one progress report: (code, percent).
class ActingDelegate : public RecordingDelegate {
 public:
  // Runs from inside the notification, before it is recorded, when the report's (code, percent)
  // equals when.
  std::function<void()> action;
  std::pair<int, unsigned> when{1, 1};  // by default, when a save's copy starts
  int OnNotify(int code, unsigned percent, unsigned long long reserved, void* context) override {
    if (std::make_pair(code, percent) == when && action) action();
    return RecordingDelegate::OnNotify(code, percent, reserved, context);
  }
};

TEST_F(Manager, StopJustBeforeTheRemuxStartsFailsTheRepair) {
  ActingDelegate acting;
  ASSERT_EQ(manager->Init(&acting, W(logDir).c_str(), W(workDir).c_str()), 0);
  acting.when = {0, 5};
  // Stop at the 5 % report, just before the remux: the repair returns -1, with no preview and an
  // empty RepairedVideo folder.
  acting.action = [this] { manager->Stop(0); };
  EXPECT_EQ(manager->GeneralRepair(W(video).c_str()), -1);
  EXPECT_EQ(previewOf(video), "");
  EXPECT_TRUE(std::filesystem::is_empty(workDir + "/RepairedVideo"));
}

// The ffmpeg started by this process, 0 when none runs; and a process's
// state letter from /proc ('T' while it is held).
pid_t OurFfmpeg() {
  // Each /proc/<pid>/stat is read; the name lies between the first '(' and the last ')', since a
  // name may contain parentheses, and after ") " come the state letter and the parent pid.
  // std::stoi on the line reads the leading pid; entries without a readable stat are skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == "ffmpeg") return std::stoi(line);
  }
  return 0;
}

char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  // The character two past the last ')' is the state; 0 when the process is gone.
  return line[line.rfind(')') + 2];
}

// Pause(0) holds a general repair: paused before its ffmpeg starts, the
// repair waits for Resume; paused while ffmpeg runs, ffmpeg itself stops
// where it is until Resume, and the result is whole.
TEST_F(Manager, PauseHoldsTheGeneralRepairAndItsFfmpeg) {
  const std::string big = dir.file("big.mkv");
  // 60 seconds of raw video gives ffmpeg enough to remux that it is still running when paused.
  MakeClip(big, 60, {"-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
  ActingDelegate acting;
  ASSERT_EQ(manager->Init(&acting, W(logDir).c_str(), W(workDir).c_str()), 0);
  acting.when = {0, 5};
  acting.action = [this] { manager->Pause(0); };
  int result = -1;
  const auto started = std::chrono::steady_clock::now();
  std::thread repair([&] { result = manager->GeneralRepair(W(big).c_str()); });
  // Paused at 5 %: after 800 ms no ffmpeg may have started.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(OurFfmpeg(), 0) << "ffmpeg started while the repair was paused";
  manager->Resume(0);

  pid_t ffmpeg = 0;
  // Polls about every millisecond, up to 2000 tries, for the ffmpeg started after Resume.
  for (int i = 0; i < 2000 && !ffmpeg; ++i) {
    ffmpeg = OurFfmpeg();
    if (!ffmpeg) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(ffmpeg, 0) << "no ffmpeg ran";
  manager->Pause(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // 'T' is the stopped state in /proc; checked again 700 ms later to see it held.
  EXPECT_EQ(StateOf(ffmpeg), 'T');
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(StateOf(ffmpeg), 'T') << "ffmpeg ran on while paused";
  manager->Resume(0);
  repair.join();
  EXPECT_EQ(result, 0);
  // 800 ms paused before ffmpeg plus 1000 ms with ffmpeg held make at least 1800 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1800));
  EXPECT_FALSE(previewOf(big).empty());
}

// Stop while a repair waits paused before its ffmpeg: nothing starts, the
// repair fails at once.
TEST_F(Manager, StopWhilePausedBeforeTheRemuxStartsNothing) {
  ActingDelegate acting;
  ASSERT_EQ(manager->Init(&acting, W(logDir).c_str(), W(workDir).c_str()), 0);
  acting.when = {0, 5};
  acting.action = [this] { manager->Pause(0); };
  std::atomic<bool> done{false};
  std::atomic<bool> ffmpegSeen{false};
  // Watches every 5 ms for an ffmpeg child throughout, while Stop comes 400 ms in, during the
  // pause.
  std::thread watch([&] {
    while (!done) {
      if (OurFfmpeg()) ffmpegSeen = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    manager->Stop(0);
  });
  EXPECT_EQ(manager->GeneralRepair(W(video).c_str()), -1);
  done = true;
  stopper.join();
  watch.join();
  EXPECT_FALSE(ffmpegSeen);
  EXPECT_EQ(previewOf(video), "");
}

TEST_F(Manager, StoppedCopyFailsAndLeavesNoPartialFile) {
  ActingDelegate acting;
  ASSERT_EQ(manager->Init(&acting, W(logDir).c_str(), W(workDir).c_str()), 0);
  ASSERT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
  // when keeps its default (1, 1), so Stop(1) hits as the save's copy starts; the save fails and
  // no partial file remains.
  acting.action = [this] { manager->Stop(1); };
  EXPECT_EQ(manager->SaveAs(W(saveDir).c_str(), W(video).c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(saveDir + "/clip.MKV"));
}

TEST_F(Manager, PausedCopyResumesToTheSameBytes) {
  ActingDelegate acting;
  ASSERT_EQ(manager->Init(&acting, W(logDir).c_str(), W(workDir).c_str()), 0);
  ASSERT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
  std::thread resumer;
  acting.action = [&] {
    // Pauses the copy at its first report and resumes from another thread 1.2 s later; the save
    // must take at least that long and give the preview's bytes.
    manager->Pause(1);
    resumer = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      manager->Resume(1);
    });
  };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(manager->SaveAs(W(saveDir).c_str(), W(video).c_str()), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
  resumer.join();
  EXPECT_EQ(Sha1OfFile(saveDir + "/clip.MKV"), Sha1OfFile(previewOf(video)));
}

TEST_F(Manager, FailedRepeatKeepsTheEarlierResult) {
  const std::string first = repaired();
  ASSERT_FALSE(first.empty());
  // 10000 bytes of one value leave nothing to remux; the failed repeat must keep the earlier
  // preview.
  WriteFile(video, std::vector<uint8_t>(10000, 0x5a));  // now beyond any remux
  EXPECT_EQ(manager->GeneralRepair(W(video).c_str()), -1);
  EXPECT_EQ(previewOf(video), first);
}

TEST_F(Manager, PreviewRefusesUnknownVideosAndPathsBeyondTheBuffer) {
  wchar_t buffer[256];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(manager->VideoPreview(buffer, L"/never/repaired.mov"), -1);
  EXPECT_EQ(manager->VideoPreview(nullptr, W(video).c_str()), -1);

  // A 200-character folder makes the result path 200 + 15 for "/RepairedVideo/" + 36 + 4 for
  // ".MKV" = 255 characters plus the folder it sits in, past the 256-wide buffer; VideoPreview
  // must then fail without writing any of it.
  const std::string longWork = dir.file(std::string(200, 'w'));
  ASSERT_EQ(manager->Init(&delegate, W(logDir).c_str(), W(longWork).c_str()), 0);
  ASSERT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
  EXPECT_EQ(manager->VideoPreview(buffer, W(video).c_str()), -1);
  EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](wchar_t c) { return c == L'#'; }));
}

TEST_F(Manager, SaveWithoutRepairWritesNothing) {
  EXPECT_EQ(manager->SaveAs(W(saveDir).c_str(), W(video).c_str()), -1);
  // A null folder, and SaveFrameInfos for an unrepaired video, fail too.
  EXPECT_EQ(manager->SaveAs(nullptr, W(video).c_str()), -1);
  EXPECT_EQ(manager->SaveFrameInfos(W(video).c_str(), "/tmp/frames.txt"), -1);
  EXPECT_FALSE(std::filesystem::exists(saveDir + "/clip.MKV"));
}

TEST_F(Manager, DestroyRemovesTheWorkFolder) {
  const std::string result = repaired();
  ASSERT_TRUE(std::filesystem::exists(result));
  // Destroy deletes the work folder with its results but not the input.
  manager->Destroy();
  EXPECT_FALSE(std::filesystem::exists(result));
  EXPECT_FALSE(std::filesystem::exists(workDir));
  EXPECT_TRUE(std::filesystem::exists(video));
}

}  // namespace
