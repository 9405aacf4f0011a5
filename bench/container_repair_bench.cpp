// Runs one container repairer from the factory's table on a damaged file and a
// sample, the way the manager does, and prints the repaired file's path and
// the time taken. Used by containers_bench.sh.
#include <chrono>
#include <cstdio>
#include <string>

#include "KQLog.h"
#include "KQPath.h"
#include "RepairerTable.h"
#include "VideoRepairFactory.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <extension> <damaged> <sample> <output folder>\n", argv[0]);
    return 2;
  }
  const std::wstring extension = KQPath::s2ws(argv[1]);
  const std::wstring damaged = KQPath::s2ws(argv[2]);
  const std::wstring sample = KQPath::s2ws(argv[3]);
  const std::wstring folder = KQPath::s2ws(argv[4]);
  KQLog log(KQLog::kDebug, std::string(argv[4]) + "/bench.log", KQLog::APPEND);
  VideoRepairFactory factory(ReelfixRepairers());
  IAdvanceVideoRepair* repairer = factory.GetVideoRepair(extension, &log);
  if (!repairer) {
    std::fprintf(stderr, "no repairer for %s\n", argv[1]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  repairer->SetVideoPath(damaged.c_str(), sample.c_str());
  const int result = repairer->Repair();
  const std::wstring output = repairer->GetRepairedVideo(damaged.c_str(), folder.c_str(), _VideoOption{0});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  repairer->Destroy();
  std::printf("result %d\noutput %s\nseconds %.3f\n", result, KQPath::ws2s(output).c_str(), seconds);
  return output.empty() ? 1 : 0;
}
