/*
 * Runs ffprobe over a file, either over all streams or limited to one selected stream. It asks for
 * each packet's stream index, position, size and flags in compact key=value form. Each output line
 * is then parsed into a PacketInfo.
 */
#include "support/PacketList.h"

#include <sstream>

#include "support/TestSupport.h"

namespace testing_support {

namespace {

std::vector<PacketInfo> probe(const std::string& path, const std::vector<std::string>& selection) {
  std::vector<std::string> arguments = {"-v", "error"};
  arguments.insert(arguments.end(), selection.begin(), selection.end());
  // compact with p=0 drops the section name and nk=0 keeps the keys, so each line is key=value
  // pairs separated by '|'.
  for (const char* argument : {"-show_entries", "packet=stream_index,pos,size,flags", "-of", "compact=p=0:nk=0"})
    arguments.push_back(argument);
  arguments.push_back("file:" + path);
  const ProgramRun run = Run("ffprobe", arguments);

  std::vector<PacketInfo> packets;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // "stream_index=0|pos=48|size=1234|flags=K_"; side-data lines have no size
    PacketInfo packet;
    bool sized = false;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      const auto eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "stream_index") packet.stream = std::atoi(value.c_str());
      // ffprobe prints N/A when it knows no position, and this becomes -1.
      if (key == "pos") packet.pos = value == "N/A" ? -1 : std::atoll(value.c_str());
      if (key == "size") {
        packet.size = std::atoll(value.c_str());
        sized = true;
      }
      // The first flag character is K for a keyframe, so "K_" counts as key and "__" does not.
      if (key == "flags") packet.key = !value.empty() && value[0] == 'K';
    }
    // Only lines that carried a size are kept, which drops side-data lines.
    if (sized) packets.push_back(packet);
  }
  return packets;
}

}  // namespace

std::vector<PacketInfo> ListPackets(const std::string& path) {
  return probe(path, {});
}

std::vector<PacketInfo> ListPackets(const std::string& path, const std::string& stream) {
  return probe(path, {"-select_streams", stream});
}

}  // namespace testing_support
