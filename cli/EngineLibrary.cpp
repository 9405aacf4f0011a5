/*
 * Finds Reelfix.so in the folder of the running executable, opens it, and starts its manager
 * through InitReelfix. It also looks up the engine's optional clean-up entry points and stores
 * them in atomics. The getters return null until LoadEngine has looked those entry points up, and
 * they stay null when the library lacks them.
 */
#include "EngineLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace reelfix_cli {

namespace {
// The manager lives as long as the process; nobody deletes it.
IVideoRepairManager* g_manager = nullptr;
// Kept atomic so that a load from another thread sees either null or the looked-up address, never
// a torn value.
std::atomic<ReelfixDiscardUnfinishedFunction> g_discard{nullptr};
}  // namespace

std::atomic<ReelfixDiscardRepairedFunction> g_discardRepaired{nullptr};

ReelfixDiscardRepairedFunction EngineDiscardRepairedFunction() {
  return g_discardRepaired.load();
}

ReelfixDiscardUnfinishedFunction EngineDiscardFunction() {
  return g_discard.load();
}

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  // readlink does not add a terminating zero, so only the returned length is used; one byte of the
  // buffer is held back. On failure the current folder "." stands in.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return ".";
  const std::string path(buffer.data(), static_cast<size_t>(length));
  // For example, "/usr/bin/reelfix" gives "/usr/bin".
  return path.substr(0, path.rfind('/'));
}

IVideoRepairManager* LoadEngine(std::string& error) {
  const std::string libraryPath = ExecutableFolder() + "/Reelfix.so";
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    error = "cannot load the repair engine: " + std::string(dlerror());
    return nullptr;
  }
  auto init = reinterpret_cast<InitReelfixFunction>(dlsym(library, "InitReelfix"));
  if (!init) {
    error = "the repair engine " + libraryPath + " has no InitReelfix";
    return nullptr;
  }
  // Both are looked up before init runs, and a missing symbol leaves its pointer null.
  g_discard = reinterpret_cast<ReelfixDiscardUnfinishedFunction>(dlsym(library, "ReelfixDiscardUnfinished"));
  g_discardRepaired = reinterpret_cast<ReelfixDiscardRepairedFunction>(dlsym(library, "ReelfixDiscardRepaired"));
  IVideoRepairManager* manager = nullptr;
  if (init(&manager) != 0 || !manager) {
    error = "the repair engine did not start";
    return nullptr;
  }
  // Causes, warnings and saved paths are what the command line reports.
  if (auto passTexts =
          reinterpret_cast<ReelfixEnableTextNotificationsFunction>(dlsym(library, "ReelfixEnableTextNotifications")))
    passTexts(manager);
  g_manager = manager;
  return g_manager;
}

}  // namespace reelfix_cli
