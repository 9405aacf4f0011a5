/*
 * Tests for VideoRepairFactory that check which extensions it serves and that it caches one
 * repairer for each extension. They also check that control calls do nothing harmful when nothing
 * is held, and that Forget drops an entry so the next request builds a new repairer. Most tests
 * share one factory that lives for the whole process.
 */
#include <gtest/gtest.h>

#include "core/KQPath.h"
#include "core/VideoRepairFactory.h"

namespace {

// Repairers live as long as the process; so does the factory holding them.
VideoRepairFactory& heldFactory() {
  // The factory is created with new and never deleted, so the repairers it holds stay valid until
  // the process ends.
  static auto* factory = new VideoRepairFactory;
  return *factory;
}

TEST(VideoRepairFactory, TableAnswersLowerCaseExtensionsOnlyAndKeepsEachRepairer) {
  VideoRepairFactory& factory = heldFactory();
  struct Case {
    const wchar_t* extension;
    bool known;
  };
  // Upper-case, padded, empty and unlisted extensions must all return null.
  const Case cases[] = {{L"avi", true},  {L"flv", true},   {L"mkv", true}, {L"mts", true},   {L"AVI", false},
                        {L"MKV", false}, {L"webm", false}, {L"", false},   {L"avi ", false}, {L"TS", false}};
  for (const Case& c : cases) {
    IAdvanceVideoRepair* first = factory.GetVideoRepair(c.extension, nullptr);
    EXPECT_EQ(first != nullptr, c.known) << KQPath::ws2s(c.extension);
    if (!first) continue;
    EXPECT_EQ(first->GetExtension(), c.extension);
    // A second request must return the same pointer, which shows the repairer is cached.
    EXPECT_EQ(factory.GetVideoRepair(c.extension, nullptr), first) << "a second request must reach the same repairer";
  }
  const size_t held = factory.size();
  factory.GetVideoRepair(L"mov4", nullptr);
  // An unknown extension such as "mov4" must not add an entry.
  EXPECT_EQ(factory.size(), held) << "an unknown extension holds nothing new";
}

TEST(VideoRepairFactory, ControlsWithNothingHeldAndDestroyKeepsRepairers) {
  // A fresh factory must accept pause, stop and destroy calls while it holds nothing.
  VideoRepairFactory empty;
  empty.PauseVideoRepair(0, L"");
  empty.StopVideoRepair(0, L"avi");
  empty.DestroyVideoRepair(L"");
  EXPECT_EQ(empty.size(), 0u);

  VideoRepairFactory& factory = heldFactory();
  IAdvanceVideoRepair* avi = factory.GetVideoRepair(L"avi", nullptr);
  factory.DestroyVideoRepair(L"");
  // DestroyVideoRepair with an empty extension leaves the cached avi repairer in place.
  EXPECT_EQ(factory.GetVideoRepair(L"avi", nullptr), avi);
}

TEST(VideoRepairFactory, ForgetsARepairerThatReleasedItself) {
  VideoRepairFactory& factory = heldFactory();
  IAdvanceVideoRepair* flv = factory.GetVideoRepair(L"flv", nullptr);
  const size_t held = factory.size();
  // Forget removes the entry, so the count drops by one and the next "flv" request builds a new
  // repairer, bringing the count back to held.
  factory.Forget(flv);
  static IAdvanceVideoRepair* const forgotten = flv;  // a real one would have released itself
  (void)forgotten;
  EXPECT_EQ(factory.size(), held - 1);
  IAdvanceVideoRepair* again = factory.GetVideoRepair(L"flv", nullptr);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(factory.size(), held);
}

}  // namespace
