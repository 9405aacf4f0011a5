// The MP4 repairer on its own: extension tracking, the "can not find" path,
// a Destroy that leaves the factory holding nothing dangling, and stops that
// come while a repair runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "KQLog.h"
#include "KQPath.h"
#include "Mp4AdvanceVideoRepair.h"
#include "RepairerTable.h"
#include "VideoRepairFactory.h"
#include "support/ManagerFixture.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;

TEST(Mp4AdvanceVideoRepair, ExtensionFollowsTheDamagedFile) {
  VideoRepairFactory factory{ReelfixRepairers()};
  IAdvanceVideoRepair* repairer = factory.GetVideoRepair(L"mov", nullptr);
  ASSERT_NE(repairer, nullptr);
  EXPECT_EQ(repairer->GetExtension(), L"mp4");  // until it is given a path
  repairer->SetVideoPath(L"/videos/CLIP.MOV", L"/videos/sample.mov");
  EXPECT_EQ(repairer->GetExtension(), L"mov");
  EXPECT_EQ(factory.GetVideoRepair(L"mov", nullptr), repairer);
  repairer->SetVideoPath(L"/videos/noext", L"/videos/sample.mov");
  EXPECT_EQ(repairer->GetExtension(), L"");
  for (const wchar_t* extension : {L"mp4", L"3gp", L"m4v"}) {
    IAdvanceVideoRepair* other = factory.GetVideoRepair(extension, nullptr);
    ASSERT_NE(other, nullptr) << extension;
    other->SetVideoPath((std::wstring(L"/v/a.") + extension).c_str(), L"/v/s.mp4");
  }
  EXPECT_EQ(factory.size(), 4u);
  factory.DestroyVideoRepair(L"");
  EXPECT_EQ(factory.size(), 0u);  // every MP4 repairer released itself and was forgotten
}

TEST(Mp4AdvanceVideoRepair, UnknownVideoWritesNothingAndLogs) {
  TempDir dir;
  KQLog log(KQLog::kDebug, dir.file("engine.log"), KQLog::APPEND);
  VideoRepairFactory factory{ReelfixRepairers()};
  IAdvanceVideoRepair* repairer = factory.GetVideoRepair(L"mp4", &log);
  ASSERT_NE(repairer, nullptr);
  EXPECT_EQ(repairer->GetRepairedVideo(L"/never/seen.mp4", KQPath::s2ws(dir.path()).c_str(), _VideoOption{1}), L"");
  // Known but never separated: the controller refuses to save.
  repairer->SetVideoPath(L"/never/repaired.mp4", L"/never/sample.mp4");
  EXPECT_EQ(repairer->GetRepairedVideo(L"/never/repaired.mp4", KQPath::s2ws(dir.path()).c_str(), _VideoOption{0}), L"");
  std::ifstream in(dir.file("engine.log"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[GetRepairedVideo] can not find mp4 repair instance: /never/seen.mp4"), std::string::npos);
  EXPECT_NE(text.find("mp4 save repaired file failed: "), std::string::npos);
  factory.DestroyVideoRepair(L"");
}

// Records the repair's progress; acts once at a given percentage, on a
// thread of its own, as a host's stop button would.
class StoppingDelegate : public IVideoRepairDelegate {
 public:
  int OnNotify(int code, unsigned int percent, unsigned long long, void*) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(percent);
    }
    if (code == 0 && percent == stopAt && repairer) {
      stopAt = ~0u;
      std::thread([this] { repairer->Stop(0); }).join();
    }
    return 0;
  }
  void OnStart() override {}
  void OnStop() override {}
  void OnPause() override {}
  void OnResume() override {}
  void OnFinish() override {}
  std::vector<unsigned> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

  IAdvanceVideoRepair* repairer = nullptr;
  unsigned stopAt = ~0u;

 private:
  std::mutex mutex_;
  std::vector<unsigned> seen_;
};

class Mp4RepairStop : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> codecs = {"-c:v",     "libx264", "-preset", "ultrafast",
                                             "-pix_fmt", "yuv420p", "-c:a",    "aac"};
    ASSERT_NO_FATAL_FAILURE(testing_support::MakeClip(sample, 12, codecs));
    ASSERT_NO_FATAL_FAILURE(testing_support::MakeClip(damaged, 20, codecs));
    ASSERT_TRUE(std::filesystem::create_directory(out));
    repairer = factory.GetVideoRepair(L"mp4", &log);
    ASSERT_NE(repairer, nullptr);
    repairer->SetDelegate(&delegate);
    delegate.repairer = repairer;
  }
  void TearDown() override { factory.DestroyVideoRepair(L""); }

  // The repair of `video` (a copy of the damaged clip) and its preview save.
  int repair(const std::string& video) {
    if (!std::filesystem::exists(video)) testing_support::CopyFile(damaged, video);
    repairer->SetVideoPath(KQPath::s2ws(video).c_str(), KQPath::s2ws(sample).c_str());
    return repairer->Repair();
  }
  std::wstring preview(const std::string& video) {
    return repairer->GetRepairedVideo(KQPath::s2ws(video).c_str(), KQPath::s2ws(out).c_str(), _VideoOption{0});
  }
  bool scanReported() {
    const auto seen = delegate.seen();
    return std::any_of(seen.begin(), seen.end(), [](unsigned p) { return p >= 10; });
  }

  TempDir dir;
  std::string sample = dir.file("sample.mp4");
  std::string damaged = dir.file("damaged.mp4");
  std::string out = dir.file("out");
  KQLog log{KQLog::kDebug, dir.file("engine.log"), KQLog::APPEND};
  VideoRepairFactory factory{ReelfixRepairers()};
  StoppingDelegate delegate;
  IAdvanceVideoRepair* repairer = nullptr;
};

// Between the stages: the cached configuration is reported (5) and the stop
// comes before the scan begins. The scan must not run, nor the preview.
TEST_F(Mp4RepairStop, StopBetweenTheStagesEndsTheRepairAndNoPreviewIsSaved) {
  ASSERT_EQ(repair(dir.file("first.mp4")), 0);  // learns the sample
  delegate.clear();
  delegate.stopAt = 5;
  EXPECT_EQ(repair(dir.file("second.mp4")), -2);
  EXPECT_FALSE(scanReported()) << "the scan ran after the stop";
  EXPECT_EQ(preview(dir.file("second.mp4")), L"");
  EXPECT_TRUE(std::filesystem::is_empty(out)) << "no preview file is written";

  // The next repair is a new operation: the old stop no longer holds.
  delegate.clear();
  EXPECT_EQ(repair(dir.file("third.mp4")), 0);
  EXPECT_TRUE(scanReported());
  EXPECT_NE(preview(dir.file("third.mp4")), L"");
}

// During the sample analysis: the stop comes from the host's thread as soon
// as the sample is opened.
TEST_F(Mp4RepairStop, StopDuringTheSampleAnalysisEndsTheRepair) {
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, sample.c_str(), IN_OPEN), 0);
  std::atomic<bool> stopped{false};
  std::thread host([&] {
    pollfd event{watch, POLLIN, 0};
    if (poll(&event, 1, 20000) == 1) {
      repairer->Stop(0);
      stopped = true;
    }
  });
  const std::string video = dir.file("video.mp4");
  testing_support::CopyFile(damaged, video);
  const int result = repair(video);
  host.join();
  close(watch);
  ASSERT_TRUE(stopped) << "the sample was never opened";
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(scanReported()) << "the scan ran after the stop";
  EXPECT_EQ(preview(video), L"");
  EXPECT_TRUE(std::filesystem::is_empty(out)) << "no preview file is written";
}

// A host done with a file lets the repairer drop what it kept to save it
// (frame lists, reports): nothing of it is left to save, the others stay.
TEST_F(Mp4RepairStop, AForgottenVideoLeavesNothingBehind) {
  const std::string first = dir.file("first.mp4");
  const std::string second = dir.file("second.mp4");
  ASSERT_EQ(repair(first), 0);
  ASSERT_EQ(repair(second), 0);
  factory.ForgetVideo(KQPath::s2ws(first));
  EXPECT_EQ(preview(first), L"");
  EXPECT_NE(preview(second), L"");
  std::ifstream in(dir.file("engine.log"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("can not find mp4 repair instance: " + first), std::string::npos);
}

}  // namespace
