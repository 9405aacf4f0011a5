/*
 * Builds a test clip with ffmpeg from a lavfi test pattern and a 440 Hz tone, the codec arguments
 * placed before -shortest and the output path.
 */
#include "support/ManagerFixture.h"

#include <iomanip>
#include <sstream>

namespace testing_support {

void MakeClip(const std::string& path, double seconds, const std::vector<std::string>& codecArguments) {
  std::ostringstream duration;
  // Two decimals: 1.5 seconds is passed as "1.50".
  duration << std::fixed << std::setprecision(2) << seconds;
  std::vector<std::string> arguments = {"-f", "lavfi",       "-i", "testsrc2=size=320x240:rate=25",
                                        "-f", "lavfi",       "-i", "sine=frequency=440:sample_rate=44100",
                                        "-t", duration.str()};
  arguments.insert(arguments.end(), codecArguments.begin(), codecArguments.end());
  arguments.push_back("-shortest");
  arguments.push_back(path);
  MakeMedia(arguments);
}

}  // namespace testing_support
