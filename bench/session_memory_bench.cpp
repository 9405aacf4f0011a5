// One engine, many repairs: loads Reelfix.so as a host does, repairs and
// saves copies of one damaged MP4 again and again (each under its own name,
// so the engine keeps a record of each), and prints the process's resident
// memory and open descriptors along the way. Used by session_memory_bench.sh.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "reelfix/Reelfix.h"

namespace {

class QuietDelegate : public IVideoRepairDelegate {
 public:
  int OnNotify(int, unsigned int, unsigned long long, void*) override { return 0; }
  void OnStart() override {}
  void OnStop() override {}
  void OnPause() override {}
  void OnResume() override {}
  void OnFinish() override {}
};

std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count - 1;  // the listing's own
}

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <Reelfix.so> <damaged.mp4> <sample.mp4> <work folder> <repairs>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[4];
  const int repairs = std::atoi(argv[5]);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto init = library ? reinterpret_cast<InitReelfixFunction>(dlsym(library, "InitReelfix")) : nullptr;
  IVideoRepairManager* manager = nullptr;
  if (!init || init(&manager) != 0 || !manager) {
    std::fprintf(stderr, "cannot load the engine %s\n", argv[1]);
    return 1;
  }
  QuietDelegate delegate;
  if (manager->Init(&delegate, wide(folder).c_str(), wide(folder + "/work").c_str()) != 0) return 1;
  const std::wstring sample = wide(argv[3]);
  const std::wstring out = wide(folder + "/out");
  std::printf("%8s %14s %12s\n", "repairs", "resident MiB", "descriptors");
  std::printf("%8d %14.1f %12d\n", 0, residentMiB(), openDescriptors());
  int failures = 0;
  for (int i = 1; i <= repairs; ++i) {
    const std::string clip = folder + "/clip" + std::to_string(i) + ".mp4";
    if (!copyFile(argv[2], clip)) return 1;
    const std::wstring damaged = wide(clip);
    if (manager->AdvanceRepair(damaged.c_str(), sample.c_str()) != 0 ||
        manager->SaveAs(out.c_str(), damaged.c_str()) != 0)
      ++failures;
    // The saved copy and the clip go; what the engine holds for the clip stays.
    std::remove((folder + "/out/clip" + std::to_string(i) + ".mp4").c_str());
    std::remove(clip.c_str());
    if (i == 10 || i == 100 || i == 1000 || i == repairs)
      std::printf("%8d %14.1f %12d\n", i, residentMiB(), openDescriptors());
    std::fflush(stdout);
  }
  manager->Destroy();
  std::printf("failures %d\n", failures);
  return failures == 0 ? 0 : 1;
}
