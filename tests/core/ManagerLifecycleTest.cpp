// What the host relies on beyond single calls: Destroy from another thread
// while work runs, results that hold nothing, names used exactly as given,
// and the causes the engine reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "VideoRepairManager.h"
#include "support/ManagerFixture.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

bool hasMessage(RecordingDelegate& delegate, const std::string& fragment) {
  for (const std::string& message : delegate.messages())
    if (message.find(fragment) != std::string::npos) return true;
  return false;
}

class ManagerLifecycle : public ManagerFixture {};

// A clip big enough that its remux or scan takes a while.
std::string bigClip(TempDir& dir, const std::string& name) {
  const std::string clip = dir.file("part-" + name);
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "4", "-c:v", "libx264", "-preset",
             "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", clip});
  const std::string big = dir.file(name);
  MakeMedia({"-stream_loop", "8", "-i", clip, "-c", "copy", big});
  return big;
}

TEST_F(ManagerLifecycle, DestroyStopsRunningWorkAndWaitsForIt) {
  struct Case {
    const char* name;
    bool advanced;
  };
  for (const Case c : {Case{"general.mkv", false}, Case{"advanced.mp4", true}}) {
    const std::string video = bigClip(dir, c.name);
    IVideoRepairManager* local = NewManagerFromLibrary();
    RecordingDelegate recorder;
    const std::string work = dir.file(std::string("work-") + c.name);
    ASSERT_EQ(local->Init(&recorder, W(logDir).c_str(), W(work).c_str()), 0);
    std::atomic<int> result{1};
    std::thread worker([&] {
      result = c.advanced ? local->AdvanceRepair(W(video).c_str(), W(video).c_str())
                          : local->GeneralRepair(W(video).c_str());
    });
    // Wait until the engine is at work, then quit as a closing window would.
    for (int i = 0; i < 400 && recorder.calls().size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    local->Destroy();
    // Destroy returned: nothing of the repair may still run or be on disk.
    EXPECT_FALSE(fs::exists(work)) << c.name;
    worker.join();
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_EQ(local->GeneralRepair(W(video).c_str()), -1) << c.name;
  }
}

TEST_F(ManagerLifecycle, AResultWithNothingToPlayIsAFailure) {
  const std::string noise = dir.file("noise.m4v");
  WriteFile(noise, std::vector<uint8_t>(200000, 0x5a));
  AppendGarbage(noise, 100000);
  EXPECT_EQ(manager->GeneralRepair(W(noise).c_str()), -1);
  EXPECT_EQ(previewOf(noise), "");
  EXPECT_TRUE(hasMessage(delegate, "Error: ")) << ::testing::PrintToString(delegate.messages());
  EXPECT_TRUE(fs::is_empty(workDir + "/RepairedVideo"));
}

TEST_F(ManagerLifecycle, BackslashesArePartOfTheName) {
  fs::create_directories(dir.file("a"));
  const std::string other = dir.file("a/b.mkv");
  const std::string video = dir.file("a\\b.mkv");
  MakeClip(video, 1, {"-c:v", "mpeg4", "-c:a", "aac"});
  WriteFile(other, std::vector<uint8_t>(1000, 1));
  ASSERT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
  ASSERT_EQ(manager->SaveAs(W(dir.file("out\\evil")).c_str(), W(video).c_str()), 0);
  EXPECT_TRUE(fs::exists(dir.file("out\\evil/a\\b.mkv")));
  EXPECT_FALSE(fs::exists(dir.file("out")));
  EXPECT_TRUE(hasMessage(delegate, "Saved: " + dir.file("out\\evil/a\\b.mkv")));
}

TEST_F(ManagerLifecycle, CausesNameTheProblem) {
  const std::string video = dir.file("clip.mkv");
  MakeClip(video, 1, {"-c:v", "mpeg4", "-c:a", "aac"});
  ASSERT_EQ(manager->GeneralRepair(W(video).c_str()), 0);
  struct Case {
    std::string folder;
    const char* cause;
  };
  fs::create_directories(dir.file("plain"));
  const Case cases[] = {
      {dir.file(std::string(300, 'x')), "File name too long"},
      {dir.file("clip.mkv") + "/inside", "Not a directory"},
  };
  for (const Case& c : cases) {
    delegate.clear();
    EXPECT_EQ(manager->SaveAs(W(c.folder).c_str(), W(video).c_str()), -1) << c.cause;
    EXPECT_TRUE(hasMessage(delegate, c.cause)) << ::testing::PrintToString(delegate.messages());
  }
  delegate.clear();
  EXPECT_EQ(manager->AdvanceRepair(W(video).c_str(), W(dir.file("missing.mkv")).c_str()), -1);
  EXPECT_TRUE(hasMessage(delegate, "the sample cannot be read: No such file or directory"));
  delegate.clear();
  const std::string wmv = dir.file("clip.wmv");
  fs::copy_file(video, wmv);
  EXPECT_EQ(manager->AdvanceRepair(W(wmv).c_str(), W(video).c_str()), -1);
  EXPECT_TRUE(hasMessage(delegate, "no advanced repair for .wmv files"));
  delegate.clear();
  EXPECT_EQ(manager->SaveFrameInfos(W(video).c_str(), dir.file("missing/frames.txt").c_str()), -1);

  // The first cause of a failure is the one the host gets: what fails after
  // it (the preview of a scan that found nothing, the manager's summary) is
  // not allowed to hide it.
  const std::string mp4 = dir.file("clip.mp4");
  MakeClip(mp4, 1, {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  delegate.clear();
  EXPECT_EQ(manager->AdvanceRepair(W(mp4).c_str(), W(video).c_str()), -1);
  std::vector<std::string> errors;
  for (const std::string& message : delegate.messages())
    if (message.rfind("Error: ", 0) == 0) errors.push_back(message);
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_NE(errors[0].find("the sample could not be learned"), std::string::npos) << errors[0];
}

TEST(ManagerDigests, OnlyTheNewestAreKept) {
  TempDir dir;
  RecordingDelegate delegate;
  VideoRepairManager manager{RepairerTable{}};  // digests need no repairer
  ASSERT_EQ(manager.Init(&delegate, W(dir.path()).c_str(), W(dir.file("work")).c_str()), 0);
  const std::string source = dir.file("source.bin");
  WriteFile(source, std::vector<uint8_t>(100, 7));
  for (int i = 0; i < 205; ++i) {
    const std::string name = dir.file("clip" + std::to_string(i) + ".mov");
    fs::copy_file(source, name);
    ASSERT_EQ(manager.vrTruncateFile(W(name), 0, 4096), 0);
  }
  const auto count = std::distance(fs::directory_iterator(dir.file("digests")), fs::directory_iterator());
  EXPECT_EQ(count, 200);
  // Digest names are the stem, then the time ("2026..."): clip0's are gone, clip204's stay.
  bool oldestKept = false;
  bool newestKept = false;
  for (const auto& entry : fs::directory_iterator(dir.file("digests"))) {
    const std::string name = entry.path().filename().string();
    oldestKept |= name.rfind("clip02", 0) == 0;
    newestKept |= name.rfind("clip2042", 0) == 0;
  }
  EXPECT_FALSE(oldestKept);
  EXPECT_TRUE(newestKept);
  manager.Destroy();
}

// The first bytes of a user's video stay theirs: a digest folder made by
// anyone (an older version included) ends up 0700, its files 0600.
TEST(ManagerDigests, ArePrivateToTheUser) {
  TempDir dir;
  RecordingDelegate delegate;
  VideoRepairManager manager{RepairerTable{}};
  ASSERT_EQ(manager.Init(&delegate, W(dir.path()).c_str(), W(dir.file("work")).c_str()), 0);
  const std::string source = dir.file("clip.mov");
  WriteFile(source, std::vector<uint8_t>(5000, 7));
  for (const bool madeOpenBefore : {false, true}) {
    fs::remove_all(dir.file("digests"));
    if (madeOpenBefore) {
      ASSERT_EQ(mkdir(dir.file("digests").c_str(), 0755), 0);
      ASSERT_EQ(chmod(dir.file("digests").c_str(), 0755), 0);
    }
    const mode_t before = umask(0);  // the widest umask a host could have
    EXPECT_EQ(manager.vrTruncateFile(W(source), 0, 4096), 0);
    umask(before);
    struct stat info {};
    ASSERT_EQ(stat(dir.file("digests").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << madeOpenBefore;
    for (const auto& entry : fs::directory_iterator(dir.file("digests"))) {
      ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
      EXPECT_EQ(fs::file_size(entry.path()), 4096u);
    }
  }
  manager.Destroy();
}

}  // namespace
