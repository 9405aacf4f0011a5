// Shared by the AVI and FLV repair tests: damaged copies of a healthy file,
// described by what they destroy, and the checks every repaired copy must pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/ContainerRepairHarness.h"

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

}  // namespace container_tests
