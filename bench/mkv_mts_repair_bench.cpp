// Runs one MKV or MTS advanced repair outside the manager and reports how
// long it took: mkv_mts_repair_bench <mkv|mts> <damaged> <sample> <output folder>
// Prints the output path, then "seconds <s>".
#include <chrono>
#include <cstdio>
#include <string>

#include "containers/MkvAdvanceRepair.h"
#include "containers/MtsAdvanceRepair.h"
#include "core/KQLog.h"
#include "core/KQPath.h"

namespace {

// Runs one repair with the given repairer type, which must offer SetLog, SetVideoPath, Repair,
// GetRepairedVideo and Destroy as called here. The exit status is 0 only when Repair returned 0
// and a non-empty output path came back; otherwise it is 1.
template <typename Repairer>
int run(const char* damaged, const char* sample, const char* folder, const char* logPath) {
  KQLog log(KQLog::kDebug, logPath, KQLog::APPEND);
  Repairer repairer;
  repairer.SetLog(&log);
  const std::wstring damagedPath = KQPath::s2ws(damaged);
  repairer.SetVideoPath(damagedPath.c_str(), KQPath::s2ws(sample).c_str());
  // The clock starts after the log is opened and the paths are set, so the time covers Repair plus
  // GetRepairedVideo.
  const auto start = std::chrono::steady_clock::now();
  const int result = repairer.Repair();
  const std::wstring output = repairer.GetRepairedVideo(damagedPath.c_str(), KQPath::s2ws(folder).c_str(), {0});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Destroy runs after the elapsed time is taken, so its cost is left out of the printed seconds.
  repairer.Destroy();
  std::printf("%s\nseconds %.3f\n", KQPath::ws2s(output).c_str(), seconds);
  return result == 0 && !output.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <mkv|mts> <damaged> <sample> <output folder> [log file]\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  // Without a fifth argument the log is written to /dev/null.
  const char* logPath = argc > 5 ? argv[5] : "/dev/null";
  if (kind == "mkv") return run<MkvAdvanceRepair>(argv[2], argv[3], argv[4], logPath);
  if (kind == "mts") return run<MtsAdvanceRepair>(argv[2], argv[3], argv[4], logPath);
  // Any kind other than "mkv" or "mts" ends here with status 2, the same status as a short command
  // line.
  std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
  return 2;
}
