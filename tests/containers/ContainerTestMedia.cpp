/*
 * Builds a damaged copy of a healthy file, repairs it through a manager session, and checks the
 * result: a zero result code, mode 0644, clean decoding, per-stream packet counts between the
 * surviving and the healthy totals, and unchanged inputs. FilesIn counts regular files below a
 * folder.
 */
#include "containers/ContainerTestMedia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "support/TestSupport.h"

using namespace testing_support;

namespace container_tests {

void ExpectRepairRecovers(const std::string& healthy, const std::string& sample, const Damage& damage,
                          const PacketExtent& extent, const std::string& workRoot) {
  SCOPED_TRACE(damage.name + " of " + healthy);
  // The damaged copy keeps the healthy file's extension, such as ".flv", taken from its last dot.
  const std::string extension = healthy.substr(healthy.rfind('.'));
  const std::string damaged = workRoot + "/damaged" + extension;
  CopyFile(healthy, damaged);
  const auto [begin, end] = damage.apply(damaged);
  // The hashes are taken before the repair so the last two checks can show that neither input was
  // written to.
  const std::string damagedSum = Sha1OfFile(damaged), sampleSum = Sha1OfFile(sample);

  ManagerSession session(workRoot);
  ASSERT_EQ(session.AdvanceRepair(damaged, sample), 0) << session.LogText();
  const std::string output = session.Output(damaged);
  ASSERT_FALSE(output.empty());
  struct stat info {};
  ASSERT_EQ(stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
  const std::vector<PacketInfo> packets = ListPackets(healthy);
  std::set<int> streams;
  for (const PacketInfo& p : packets) streams.insert(p.stream);
  for (int stream : streams) {
    // The lower bound counts the healthy packets outside the destroyed range; passing 0 and 0 with
    // no lost leading frames counts every packet, which is the upper bound.
    const int survived = SurvivingPackets(packets, stream, begin, end, extent, damage.lostLeadingFrames);
    const int all = SurvivingPackets(packets, stream, 0, 0, extent, false);
    const int repaired = CountPackets(output, std::to_string(stream));
    // With 250 surviving packets, 0.99 × 250 = 247.5 rounds up, so at least 248 must come back.
    EXPECT_GE(repaired, static_cast<int>(std::ceil(0.99 * survived))) << "stream " << stream;
    EXPECT_LE(repaired, all) << "stream " << stream;
  }
  EXPECT_EQ(Sha1OfFile(damaged), damagedSum);
  EXPECT_EQ(Sha1OfFile(sample), sampleSum);
}

int FilesIn(const std::string& folder) {
  std::error_code error;
  int count = 0;
  // The error_code form leaves a missing folder with an error and an end iterator, so the loop
  // never runs and 0 is returned; an error during the walk ends the count early.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file()) ++count;
  return count;
}

}  // namespace container_tests
