// Where every packet of a healthy file lies, as ffprobe reports it: the
// ground truth for frame-finding tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ProbedPacket {
  int stream = 0;
  uint64_t pos = 0;
  uint32_t size = 0;
};

// Packets in the order ffprobe reads them; empty when the file cannot be read.
std::vector<ProbedPacket> ProbePackets(const std::string& path);
// Stream index of the first stream of a kind ("video", "audio"), or -1.
int ProbeStreamIndex(const std::string& path, const std::string& codecType);

}  // namespace testing_support
