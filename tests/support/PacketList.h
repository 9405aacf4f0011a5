// Where the demuxer finds each packet of a file, from ffprobe: the ground
// truth that repaired files are measured against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct PacketInfo {
  int stream = 0;
  int64_t pos = -1;  // byte position the demuxer reports, -1 when unknown
  int64_t size = 0;
  bool key = false;
};

// Every packet of every stream, in demuxing order.
std::vector<PacketInfo> ListPackets(const std::string& path);
// The packets of one stream, chosen as ffprobe's -select_streams does ("v:0", "a:0").
std::vector<PacketInfo> ListPackets(const std::string& path, const std::string& stream);

}  // namespace testing_support
