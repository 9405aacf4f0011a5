/*
 * Turns ffprobe output into packet locations and stream indices. ProbePackets keeps only packets
 * whose position is known, and ProbeStreamIndex scans the index,codec_type CSV lines for the first
 * matching stream.
 */
#include "support/PacketProbe.h"

#include <sstream>

#include "support/PacketList.h"
#include "support/TestSupport.h"

namespace testing_support {

std::vector<ProbedPacket> ProbePackets(const std::string& path) {
  std::vector<ProbedPacket> packets;
  for (const PacketInfo& packet : ListPackets(path)) {
    // A packet without a position cannot be located in the file, so it is skipped.
    if (packet.pos < 0) continue;
    packets.push_back({packet.stream, static_cast<uint64_t>(packet.pos), static_cast<uint32_t>(packet.size)});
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
    // Takes the text between the first and second comma, or up to the end of the line. For
    // example, "1,audio," gives "audio", and atoi reads index 1.
    const std::string type = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
    if (type == codecType) return std::atoi(line.c_str());
  }
  return -1;
}

}  // namespace testing_support
