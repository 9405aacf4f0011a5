// One engine, many repairs: loads Reelfix.so as a host does, repairs and
// saves copies of one damaged MP4 again and again (each under its own name),
// discards each saved copy as the command line does, and prints the
// process's resident memory, open descriptors and the files left in the
// work folder along the way. Fails when memory grew more than 10 MiB past its
// size after 10 repairs, or the work folder keeps a saved result. Used by
// session_memory_bench.sh.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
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

// Regular files below `folder`, at any depth.
int filesBelow(const std::string& folder) {
  int count = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR)
      count += filesBelow(folder + "/" + name);
    else if (entry->d_type == DT_REG && name.rfind(".lock") == std::string::npos)
      ++count;
  }
  closedir(dir);
  return count;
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
  auto discard = reinterpret_cast<ReelfixDiscardRepairedFunction>(dlsym(library, "ReelfixDiscardRepaired"));
  if (!discard) {
    std::fprintf(stderr, "the engine %s cannot discard a repaired copy\n", argv[1]);
    return 1;
  }
  QuietDelegate delegate;
  if (manager->Init(&delegate, wide(folder).c_str(), wide(folder + "/work").c_str()) != 0) return 1;
  const std::wstring sample = wide(argv[3]);
  const std::wstring out = wide(folder + "/out");
  std::printf("%8s %14s %12s %12s\n", "repairs", "resident MiB", "descriptors", "work files");
  std::printf("%8d %14.1f %12d %12d\n", 0, residentMiB(), openDescriptors(), filesBelow(folder + "/work"));
  int failures = 0;
  double afterTen = 0;
  double largest = 0;
  int mostWorkFiles = 0;
  for (int i = 1; i <= repairs; ++i) {
    const std::string clip = folder + "/clip" + std::to_string(i) + ".mp4";
    if (!copyFile(argv[2], clip)) return 1;
    const std::wstring damaged = wide(clip);
    if (manager->AdvanceRepair(damaged.c_str(), sample.c_str()) != 0 ||
        manager->SaveAs(out.c_str(), damaged.c_str()) != 0)
      ++failures;
    // Saved: the engine lets its copy go, as the command line asks it to.
    if (discard(manager, damaged.c_str()) != 0) ++failures;
    std::remove((folder + "/out/clip" + std::to_string(i) + ".mp4").c_str());
    std::remove(clip.c_str());
    const double resident = residentMiB();
    if (i == 10) afterTen = resident;
    if (i >= 10 && resident > largest) largest = resident;
    mostWorkFiles = std::max(mostWorkFiles, filesBelow(folder + "/work"));
    if (i == 10 || i == 100 || i == 1000 || i == repairs)
      std::printf("%8d %14.1f %12d %12d\n", i, resident, openDescriptors(), filesBelow(folder + "/work"));
    std::fflush(stdout);
  }
  manager->Destroy();
  const double growth = largest - afterTen;
  std::printf("failures %d, growth after 10 repairs %.1f MiB (at most 10), most files in the work folder %d (0)\n",
              failures, growth, mostWorkFiles);
  return failures == 0 && growth <= 10.0 && mostWorkFiles == 0 ? 0 : 1;
}
