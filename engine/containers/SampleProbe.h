// The sample must be media that libavformat can open; the MKV and MTS
// repairers check that before they learn anything from it.
#pragma once

#include <string>

namespace containers {

bool SampleOpensWithLibav(const std::string& utf8Path);

}  // namespace containers
