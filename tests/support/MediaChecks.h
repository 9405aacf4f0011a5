// Checks on repaired media shared by the container repairer tests: where
// each frame of a file lies, the decoder's complaints, and one advanced
// repair driven through the built engine like a host drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct MediaPacket {
  int64_t pos = -1;  // byte position the demuxer reports, -1 when unknown
  int64_t size = 0;
  bool key = false;
};

// Every packet of one stream ("v:0", "a:0") in file order, as ffprobe reads them.
std::vector<MediaPacket> ListPackets(const std::string& path, const std::string& stream);

// The lines ffmpeg prints at level "error" while decoding the whole file,
// leaving out lines that contain one of `tolerated`.
std::vector<std::string> DecodeErrors(const std::string& path, const std::vector<std::string>& tolerated = {});

struct ManagerRepair {
  int result = -1;
  std::string output;              // the preview file, empty when none
  std::vector<std::string> calls;  // the delegate's record
};

// Init (work folder and log folder below `folder`), AdvanceRepair, VideoPreview.
ManagerRepair RepairWithManager(const std::string& damaged, const std::string& sample, const std::string& folder);

}  // namespace testing_support
