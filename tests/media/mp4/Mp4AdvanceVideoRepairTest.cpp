// The MP4 repairer on its own: extension tracking, the "can not find" path,
// and a Destroy that leaves the factory holding nothing dangling.
#include <gtest/gtest.h>

#include <fstream>

#include "core/KQLog.h"
#include "core/KQPath.h"
#include "core/VideoRepairFactory.h"
#include "media/mp4/Mp4AdvanceVideoRepair.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;

TEST(Mp4AdvanceVideoRepair, ExtensionFollowsTheDamagedFile) {
  VideoRepairFactory factory;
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
  VideoRepairFactory factory;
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

}  // namespace
