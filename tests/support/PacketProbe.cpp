#include "support/PacketProbe.h"

#include <sstream>

#include "support/TestSupport.h"

namespace testing_support {

std::vector<ProbedPacket> ProbePackets(const std::string& path) {
  const ProgramRun run = Run(
      "ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pos,size", "-of", "csv=p=0", "file:" + path});
  std::vector<ProbedPacket> packets;
  if (run.exitStatus != 0) return packets;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // csv columns follow ffprobe's own field order: stream_index, size, pos
    ProbedPacket packet;
    unsigned long long size = 0, pos = 0;
    if (std::sscanf(line.c_str(), "%d,%llu,%llu", &packet.stream, &size, &pos) != 3) continue;
    packet.size = static_cast<uint32_t>(size);
    packet.pos = pos;
    packets.push_back(packet);
  }
  return packets;
}

int ProbeStreamIndex(const std::string& path, const std::string& codecType) {
  const ProgramRun run =
      Run("ffprobe", {"-v", "error", "-show_entries", "stream=index,codec_type", "-of", "csv=p=0", "file:" + path});
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "index,codec_type", sometimes followed by more fields or a trailing comma
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string type = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
    if (type == codecType) return std::atoi(line.c_str());
  }
  return -1;
}

}  // namespace testing_support
