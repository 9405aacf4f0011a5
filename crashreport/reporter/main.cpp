// FaultscoutReporter: takes a crash report from Faultscout and packs it,
// with the application's logs, into a dated archive in the user's crash
// folder. Exit status: 0 packed, 1 failed, 2 wrong usage.
#include <getopt.h>

#include <cstdio>

#include "../CrashFolders.h"
#include "ReportArchive.h"

int main(int argc, char* argv[]) {
  static const option kOptions[] = {
      {"c", required_argument, nullptr, 'c'}, {"a", required_argument, nullptr, 'a'},
      {"v", required_argument, nullptr, 'v'}, {"x", required_argument, nullptr, 'x'},
      {"q", no_argument, nullptr, 'q'},       {"f", required_argument, nullptr, 'f'},
      {nullptr, 0, nullptr, 0},
  };
  faultscout::ReportRequest request;
  int opt = 0;
  while ((opt = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 'c': request.database = optarg; break;
      case 'a': request.appName = optarg; break;
      case 'v': request.version = optarg; break;
      case 'x': request.attachments.push_back(optarg); break;
      case 'q': break;  // quiet: this reporter never asks anything
      case 'f': request.crashReport = optarg; break;
      default:
        fprintf(stderr, "usage: %s [--c database] [--a name] [--v version] [--x file]... [--q] --f crash-report\n",
                argv[0]);
        return 2;
    }
  }
  if (request.crashReport.empty() || optind != argc) {
    fprintf(stderr, "%s: --f and the crash report are needed, nothing else\n", argv[0]);
    return 2;
  }

  std::string error;
  std::vector<std::string> warnings;
  const std::string archive = faultscout::packReport(request, faultscout::userCrashFolder(), error, warnings);
  for (const std::string& warning : warnings) fprintf(stderr, "%s: left out %s\n", argv[0], warning.c_str());
  if (archive.empty()) {
    fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  printf("Crash report saved to %s\n", archive.c_str());
  return 0;
}
