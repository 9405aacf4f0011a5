#include "support/AvSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "support/TestSupport.h"

namespace testing_support {

namespace {

struct Hashed {
  double seconds = 0;
  std::string md5;
};

// framemd5 lines: "#tb 0: 1/25" gives the unit, then "0, dts, pts, duration, size, md5".
std::vector<Hashed> ReadFrameMd5(const std::string& text) {
  std::vector<Hashed> entries;
  double unit = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    long num = 0;
    long den = 0;
    if (std::sscanf(line.c_str(), "#tb 0: %ld/%ld", &num, &den) == 2 && den != 0) {
      unit = double(num) / double(den);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    long long dts = 0;
    long long pts = 0;
    char md5[64] = {};
    if (std::sscanf(line.c_str(), "%*d, %lld, %lld, %*d, %*d, %63s", &dts, &pts, md5) == 3)
      entries.push_back({double(pts) * unit, md5});
  }
  return entries;
}

std::vector<Hashed> Hashes(const std::string& path, bool video) {
  std::vector<std::string> args = {"-v", "error", "-copyts", "-i", path};
  if (video) {
    args.insert(args.end(), {"-map", "0:v:0", "-fps_mode", "passthrough", "-c:v", "rawvideo"});
  } else {
    args.insert(args.end(), {"-map", "0:a:0", "-c:a", "copy"});
  }
  args.insert(args.end(), {"-f", "framemd5", "-"});
  const ProgramRun run = Run("ffmpeg", args);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return ReadFrameMd5(run.out);
}

// Times of the hashes that occur once in the original.
std::map<std::string, double> UniqueTimes(const std::vector<Hashed>& entries) {
  std::map<std::string, int> counts;
  for (const Hashed& entry : entries) ++counts[entry.md5];
  std::map<std::string, double> times;
  for (const Hashed& entry : entries)
    if (counts[entry.md5] == 1) times[entry.md5] = entry.seconds;
  return times;
}

}  // namespace

AvSyncReport MeasureAvSync(const std::string& original, const std::string& repaired) {
  AvSyncReport report;
  const auto originalFrames = UniqueTimes(Hashes(original, true));
  const auto originalPackets = UniqueTimes(Hashes(original, false));

  // Output frames by time, with their shift (NAN: not in the original).
  std::vector<std::pair<double, double>> shown;
  std::map<std::string, int> seen;
  for (const Hashed& frame : Hashes(repaired, true)) {
    const auto found = originalFrames.find(frame.md5);
    // A decoder that meets a broken frame shows the last good picture
    // again: only a picture's first showing tells where it belongs.
    const bool repeat = seen[frame.md5]++ > 0;
    const double shift = found == originalFrames.end() || repeat ? NAN : frame.seconds - found->second;
    if (!std::isnan(shift)) ++report.matchedFrames;
    shown.emplace_back(frame.seconds, shift);
  }
  std::sort(shown.begin(), shown.end());
  // A lone picture between broken ones is what a decoder shows to hide a
  // broken frame (its reference, or a part of it), not where it belongs:
  // a shift counts where a neighbour on screen has it too.
  std::vector<double> judged(shown.size(), NAN);
  for (size_t i = 0; i < shown.size(); ++i) {
    const double shift = shown[i].second;
    const auto same = [&](size_t j) { return j < shown.size() && std::fabs(shown[j].second - shift) < 1e-3; };
    if (!std::isnan(shift) && (same(i + 1) || (i > 0 && same(i - 1)))) judged[i] = shift;
  }
  for (size_t i = 0; i < shown.size(); ++i) shown[i].second = judged[i];

  std::map<int, std::vector<double>> stepsPerSecond;
  for (const Hashed& packet : Hashes(repaired, false)) {
    const auto found = originalPackets.find(packet.md5);
    if (found == originalPackets.end()) continue;
    ++report.matchedPackets;
    // The frame on screen when the packet starts.
    const auto after = std::upper_bound(shown.begin(), shown.end(), std::make_pair(packet.seconds, double(INFINITY)));
    if (after == shown.begin()) continue;
    const double frameShift = std::prev(after)->second;
    if (std::isnan(frameShift)) continue;
    stepsPerSecond[int(std::floor(packet.seconds))].push_back((packet.seconds - found->second) - frameShift);
  }
  for (auto& [second, steps] : stepsPerSecond) {
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double step = steps[steps.size() / 2];
    report.worst = std::max(report.worst, std::fabs(step));
    char text[48];
    std::snprintf(text, sizeof text, " %d:%+.3f", second, step);
    report.perSecond += text;
  }
  return report;
}

}  // namespace testing_support
