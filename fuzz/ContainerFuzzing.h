// Drives one container repairer over a fuzzed input as the manager does:
// SetVideoPath, Repair, GetRepairedVideo. The input holds both files: its
// first two bytes say where the sample ends and the damaged file begins
// (0: the whole input is both), so mutations reach the sample's parser and
// the damaged file's scan alike.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "IAdvanceVideoRepair.h"
#include "KQPath.h"

namespace fuzzing {

// A private folder in memory where there is one, made once per process.
inline const std::string& scratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/reelfix-fuzz-XXXXXX");
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
  }();
  return folder;
}

inline bool writeWhole(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

template <typename Repairer>
int FuzzRepairer(const uint8_t* data, size_t size, const std::string& extension) {
  if (size < 2) return 0;
  const size_t split = (size_t(data[0]) << 8) | data[1];
  const uint8_t* body = data + 2;
  const size_t length = size - 2;
  const bool shared = split == 0 || split >= length;
  const std::string folder = scratchFolder();
  const std::string damaged = folder + "/damaged." + extension;
  const std::string sample = shared ? damaged : folder + "/sample." + extension;
  if (!writeWhole(damaged, shared ? body : body + split, shared ? length : length - split)) return 0;
  if (!shared && !writeWhole(sample, body, split)) return 0;

  Repairer repairer;
  const std::wstring damagedWide = KQPath::s2ws(damaged);
  const std::wstring sampleWide = KQPath::s2ws(sample);
  repairer.SetVideoPath(damagedWide.c_str(), sampleWide.c_str());
  repairer.Repair();
  const std::wstring output = repairer.GetRepairedVideo(damagedWide.c_str(), KQPath::s2ws(folder).c_str(),
                                                        _VideoOption{_VideoOption::kRepairPass});
  if (!output.empty()) std::remove(KQPath::ws2s(output).c_str());
  repairer.Destroy();
  return 0;
}

}  // namespace fuzzing
