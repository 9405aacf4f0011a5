// Checks on repaired media shared by the container repairer tests: where
// each frame of a file lies, the decoder's complaints, and one advanced
// repair driven through the built engine like a host drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/PacketList.h"

namespace testing_support {

// The lines ffmpeg prints at level "error" while decoding the whole file,
// leaving out lines that contain one of `tolerated`.
std::vector<std::string> DecodeErrors(const std::string& path, const std::vector<std::string>& tolerated = {});

// Seconds of one stream ("v:0", "a:0") as ffprobe reports it; -1 when unknown.
double StreamSeconds(const std::string& path, const std::string& stream);
// Frames of `stream` whose bytes lie wholly before `cut` in `original`.
int SurvivingFrames(const std::string& original, const std::string& stream, int64_t cut);
// Seconds of `stream` held by the packets wholly before `cut` in `original`.
double SurvivingSeconds(const std::string& original, const std::string& stream, int64_t cut);
// Presentation times of a stream's packets in decode order, in seconds.
std::vector<double> PresentationTimes(const std::string& path, const std::string& stream);

struct ManagerRepair {
  int result = -1;
  std::string output;                 // the preview file, empty when none
  std::vector<std::string> calls;     // the delegate's record
  std::vector<std::string> messages;  // its texts: "Error: ...", "Warning: ..."
};

// Init (work folder and log folder below `folder`), AdvanceRepair, VideoPreview.
ManagerRepair RepairWithManager(const std::string& damaged, const std::string& sample, const std::string& folder);

// A 640x360, 25 fps H.264 (libx264, else MPEG-4) + AAC clip of a lavfi
// `source` ("testsrc2", "mandelbrot"), one key frame a second; `extra`
// arguments go before the output path (a format, an audio bit rate).
void MakeH264AacClip(const std::string& path, const std::string& source, const std::string& seconds,
                     const std::vector<std::string>& extra = {});

}  // namespace testing_support
