#include "mp4/FfmpegEncoderList.h"

#include <map>
#include <mutex>
#include <sstream>

#include "ChildProcess.h"

namespace media::mp4 {

std::optional<std::set<std::string>> ParseEncoderList(const std::string& text) {
  // A legend of flags, a line of dashes, then one encoder a line:
  // " V....D libx264   libx264 H.264 / AVC ...".
  std::istringstream lines(text);
  std::string line;
  bool listed = false;
  std::set<std::string> names;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string flags;
    std::string name;
    if (!(words >> flags)) continue;
    if (!listed) {
      listed = flags.find_first_not_of('-') == std::string::npos && flags.size() >= 3;
      continue;
    }
    if (flags.size() == 6 && (words >> name)) names.insert(name);
  }
  if (!listed) return std::nullopt;
  return names;
}

std::optional<std::set<std::string>> EncodersOf(const std::string& ffmpeg) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::set<std::string>>> known;
  // Held while asking: two saves at once ask only once.
  std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = known.find(ffmpeg); found != known.end()) return found->second;
  const util::ChildResult child = util::RunChild(ffmpeg, {"-hide_banner", "-nostdin", "-encoders"}, 1u << 20);
  std::optional<std::set<std::string>> encoders;
  if (child.succeeded()) encoders = ParseEncoderList(child.standardOutput);
  known.emplace(ffmpeg, encoders);
  return encoders;
}

}  // namespace media::mp4
