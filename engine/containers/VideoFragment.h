// One run of intact data found in a damaged file, [start, end): FLV tags or
// transport-stream packets that follow each other as the format requires.
#pragma once

#include <cstdint>

struct _VideoFragment {
  int64_t start = 0;
  int64_t end = 0;
};
