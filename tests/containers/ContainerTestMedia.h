// Shared by the AVI and FLV repair tests: damaged copies of a healthy file,
// described by what they destroy, and the checks every repaired copy must pass.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KQLog.h"
#include "KQPath.h"
#include "support/ContainerRepairHarness.h"
#include "support/TestSupport.h"

namespace container_tests {

struct Damage {
  std::string name;
  // Damages the copy at `path`; returns the byte range of the healthy file it
  // destroyed ([0, 0) when nothing was lost).
  std::function<std::pair<int64_t, int64_t>(const std::string& path)> apply;
  bool lostLeadingFrames = false;  // the frames before the damage are gone
};

// Repairs `damaged` with `sample` through the engine library and checks the
// result: success, mode 0644, clean decoding, at least 99 % of the packets of
// each stream that survived the damage, no more packets than the healthy file
// had, and untouched inputs.
void ExpectRepairRecovers(const std::string& healthy, const std::string& sample, const Damage& damage,
                          const testing_support::PacketExtent& extent, const std::string& workRoot);

// Regular files anywhere below `folder` (0 when it does not exist).
int FilesIn(const std::string& folder);

// Runs one repairer directly, without the manager, for what the manager does
// not show: result codes, log lines, edge cases of the walk.
template <typename Repairer>
class DirectRepair : public ::testing::Test {
 protected:
  void SetUp() override { log_ = std::make_unique<KQLog>(KQLog::kDebug, dir_.file("repair.log"), KQLog::OVER); }

  int repair(const std::string& damaged, const std::string& sample) {
    repairer_.SetLog(log_.get());
    repairer_.SetVideoPath(KQPath::s2ws(damaged).c_str(), KQPath::s2ws(sample).c_str());
    return repairer_.Repair();
  }
  // The repaired file written for a damaged file named `name`, or "".
  std::string output(const wchar_t* name) {
    mkdir(dir_.file("out").c_str(), 0755);
    return KQPath::ws2s(repairer_.GetRepairedVideo(name, KQPath::s2ws(dir_.file("out")).c_str(), {}));
  }
  std::string logText() {
    const auto bytes = testing_support::ReadFile(dir_.file("repair.log"));
    return {bytes.begin(), bytes.end()};
  }

  testing_support::TempDir dir_;
  std::unique_ptr<KQLog> log_;
  Repairer repairer_;
};

}  // namespace container_tests
