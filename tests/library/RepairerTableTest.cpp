/*
 * Tests the VideoRepairFactory built from ReelfixRepairers(): which extensions it gives a repairer
 * for, and that asking again returns the same instance. They also check that controls on an empty
 * factory are harmless, that DestroyVideoRepair leaves these repairers in place, and that Forget
 * drops one from the count. Upper-case file names must lead back to the repairer of the lower-case
 * extension. Three tests share one heap factory that is never deleted, so they compare sizes with
 * what was held before instead of absolute counts. Two tests keep static factories of their own.
 */
#include <gtest/gtest.h>

#include "KQPath.h"
#include "RepairerTable.h"
#include "VideoRepairFactory.h"

namespace {

// Repairers live as long as the process; so does the factory holding them.
VideoRepairFactory& heldFactory() {
  // Never deleted, and shared by three tests, so repairers one test creates are still held when
  // the next test runs.
  static auto* factory = new VideoRepairFactory(ReelfixRepairers());
  return *factory;
}

// Only the lower-case extensions in the table are known. Upper case, "webm", the empty string and
// a trailing space all get null.
TEST(VideoRepairFactory, TableAnswersLowerCaseExtensionsOnlyAndKeepsEachRepairer) {
  VideoRepairFactory& factory = heldFactory();
  struct Case {
    const wchar_t* extension;
    bool known;
  };
  const Case cases[] = {{L"avi", true},  {L"flv", true},   {L"mkv", true}, {L"mts", true},   {L"AVI", false},
                        {L"MKV", false}, {L"webm", false}, {L"", false},   {L"avi ", false}, {L"TS", false}};
  for (const Case& c : cases) {
    IAdvanceVideoRepair* first = factory.GetVideoRepair(c.extension, nullptr);
    EXPECT_EQ(first != nullptr, c.known) << KQPath::ws2s(c.extension);
    if (!first) continue;
    // Before any path is set, a repairer reports the extension it was requested for.
    EXPECT_EQ(first->GetExtension(), c.extension);
    EXPECT_EQ(factory.GetVideoRepair(c.extension, nullptr), first) << "a second request must reach the same repairer";
  }
  // "mov4" is not in the table, so the request must leave the held count unchanged.
  const size_t held = factory.size();
  factory.GetVideoRepair(L"mov4", nullptr);
  EXPECT_EQ(factory.size(), held) << "an unknown extension holds nothing new";
}

// On an empty factory, pause, stop and destroy must do nothing. On the shared factory,
// DestroyVideoRepair("") must leave the avi repairer so it is handed out again.
TEST(VideoRepairFactory, ControlsWithNothingHeldAndDestroyKeepsRepairers) {
  VideoRepairFactory empty(ReelfixRepairers());
  empty.PauseVideoRepair(0, L"");
  empty.StopVideoRepair(0, L"avi");
  empty.DestroyVideoRepair(L"");
  EXPECT_EQ(empty.size(), 0u);

  VideoRepairFactory& factory = heldFactory();
  IAdvanceVideoRepair* avi = factory.GetVideoRepair(L"avi", nullptr);
  factory.DestroyVideoRepair(L"");
  EXPECT_EQ(factory.GetVideoRepair(L"avi", nullptr), avi);
}

// Forget lowers the held count by one. The next "flv" request makes a new repairer and brings the
// count back.
TEST(VideoRepairFactory, ForgetsARepairerThatReleasedItself) {
  VideoRepairFactory& factory = heldFactory();
  IAdvanceVideoRepair* flv = factory.GetVideoRepair(L"flv", nullptr);
  const size_t held = factory.size();
  factory.Forget(flv);
  // The static pointer keeps the forgotten object reachable, because the factory no longer holds
  // it.
  static IAdvanceVideoRepair* const forgotten = flv;  // a real one would have released itself
  (void)forgotten;
  EXPECT_EQ(factory.size(), held - 1);
  IAdvanceVideoRepair* again = factory.GetVideoRepair(L"flv", nullptr);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(factory.size(), held);
}

// m2ts and mts get separate repairers. Setting a path on the m2ts repairer does not change what
// "m2ts" returns.
TEST(RepairerTable, FactoryKeepsOneRepairerPerReportedExtension) {
  // The factory keeps its container repairers for the life of the process.
  static auto* held = new VideoRepairFactory(ReelfixRepairers());
  VideoRepairFactory& factory = *held;
  IAdvanceVideoRepair* m2ts = factory.GetVideoRepair(L"m2ts", nullptr);
  ASSERT_NE(m2ts, nullptr);
  m2ts->SetVideoPath(L"/tmp/a.m2ts", L"/tmp/b.m2ts");
  IAdvanceVideoRepair* mts = factory.GetVideoRepair(L"mts", nullptr);
  EXPECT_NE(mts, m2ts);
  EXPECT_EQ(factory.GetVideoRepair(L"m2ts", nullptr), m2ts);
  EXPECT_NE(factory.GetVideoRepair(L"mkv", nullptr), nullptr);
  EXPECT_EQ(factory.GetVideoRepair(L"MKV", nullptr), nullptr);
}

// For each extension, two paths with upper- or mixed-case endings (such as ".Ts") are set in turn.
// After each one, the same repairer must still answer its lower-case extension. GetExtension keeps
// giving the table's spelling, and the factory grows by exactly one.
TEST(RepairerTable, UpperCaseNamesReachTheRepairerOfTheirExtension) {
  // A repairer the factory could not find again would be made anew, and
  // kept, for every repair.
  static auto* held = new VideoRepairFactory(ReelfixRepairers());
  VideoRepairFactory& factory = *held;
  struct Case {
    const wchar_t* extension;
    const wchar_t* first;
    const wchar_t* second;
  } cases[] = {
      {L"m2ts", L"/tmp/clip1.M2TS", L"/tmp/clip2.M2TS"},
      {L"ts", L"/tmp/CAPTURE.TS", L"/tmp/capture.Ts"},
      {L"mts", L"/tmp/00001.MTS", L"/tmp/00002.mts"},
      {L"avi", L"/tmp/MVI_1.AVI", L"/tmp/MVI_2.AVI"},
      {L"mkv", L"/tmp/A.MKV", L"/tmp/B.MKV"},
      {L"flv", L"/tmp/A.FLV", L"/tmp/B.FLV"},
      {L"mov", L"/tmp/IMG_1.MOV", L"/tmp/IMG_2.MOV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KQPath::ws2s(c.extension));
    const size_t before = factory.size();
    IAdvanceVideoRepair* repairer = factory.GetVideoRepair(c.extension, nullptr);
    ASSERT_NE(repairer, nullptr);
    repairer->SetVideoPath(c.first, L"/tmp/sample");
    EXPECT_EQ(repairer->GetExtension(), c.extension);
    EXPECT_EQ(factory.GetVideoRepair(c.extension, nullptr), repairer);
    repairer->SetVideoPath(c.second, L"/tmp/sample");
    EXPECT_EQ(factory.GetVideoRepair(c.extension, nullptr), repairer);
    EXPECT_EQ(factory.size(), before + 1);
  }
}

}  // namespace
