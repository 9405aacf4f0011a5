/*
 * Drives one command-line run through the engine. prepare settles the output folder, checks the
 * sample and the frame-list target, makes the cache and log folders and a private work folder, and
 * then starts the manager with the display as its delegate. run handles the files in order,
 * sending each through repairOne (check, repair, optional frame list, save, discard the work
 * copy), and keeps one FileOutcome per file. interrupt sets interrupted_ and asks the engine to
 * stop the phase repairOne set last. finish destroys the manager and removes the output folders
 * this run created, where they are empty.
 */
#include "RepairSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineLibrary.h"
#include "WideText.h"

namespace reelfix_cli {

namespace {

// Relative paths are joined to the current folder without normalising, so "a/../b.mp4" run from
// /home/u becomes "/home/u/a/../b.mp4". If getcwd fails, the path is returned unchanged.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// A path with no slash is returned whole; one ending in '/' gives an empty name.
std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkdir -p; true when the folder exists afterwards. The folders it made are
// added to `created`, outermost first.
bool makeFolders(const std::string& path, std::vector<std::string>* created = nullptr) {
  // Tries mkdir on every prefix that ends at a slash, and on the whole path. Starting at 1 skips
  // the root of an absolute path, so "/tmp/a/b" tries "/tmp", "/tmp/a" and "/tmp/a/b". An empty
  // path makes nothing and then fails at stat.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string prefix = path.substr(0, at);
      if (mkdir(prefix.c_str(), 0755) == 0) {
        if (created) created->push_back(prefix);
      } else if (errno != EEXIST) {
        return false;
      }
    }
  }
  // EEXIST also covers an ordinary file standing at that name, so stat confirms that the result is
  // a folder. Otherwise errno is set to ENOTDIR for the caller's message.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Only an absolute value of the variable is used. Otherwise the fallback is placed below HOME, or
// below /tmp when HOME is unset or empty.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + fallbackBelowHome;
}

}  // namespace

// The display is always enabled in this session.
RepairSession::RepairSession(IVideoRepairManager& manager, const Options& options)
    : manager_(manager), options_(options), display_(true) {}

// Checks in turn that the path exists, is a regular file, opens for reading and is not empty; the
// first failure sets `error`. A directory, for example, gives "... is not a regular file", and an
// unreadable empty file reports the read error.
bool RepairSession::checkInput(const std::string& path, const char* what, std::string& error) const {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error = std::string("cannot open ") + what + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = std::string(what) + " is not a regular file";
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot read ") + what + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (info.st_size == 0) {
    error = std::string(what) + " is empty";
    return false;
  }
  return true;
}

bool RepairSession::prepare(std::string& error) {
  outputFolder_ = absolutePath(options_.outputFolder);
  while (outputFolder_.size() > 1 && outputFolder_.back() == '/') outputFolder_.pop_back();
  // Folders created here are recorded so that finish can remove them again if they stay empty.
  if (!makeFolders(outputFolder_, &createdFolders_)) {
    error = "cannot create the output folder " + outputFolder_ + ": " + std::strerror(errno);
    return false;
  }
  if (access(outputFolder_.c_str(), W_OK) != 0) {
    error = "cannot write into the output folder " + outputFolder_ + ": " + std::strerror(errno);
    return false;
  }
  if (!options_.sample.empty()) {
    sample_ = absolutePath(options_.sample);
    std::string why;
    if (!checkInput(sample_, "the sample", why)) {
      error = options_.sample + ": " + why;
      return false;
    }
  }

  if (!options_.framesList.empty()) {
    framesList_ = absolutePath(options_.framesList);
    struct stat info {};
    // lstat makes even a dangling symbolic link count as present, so an existing path is never
    // overwritten.
    if (lstat(framesList_.c_str(), &info) == 0) {
      error = options_.framesList + ": exists already; the frame list is only written to a new file";
      return false;
    }
    // For "/list.txt" the folder part is empty, and the root folder is checked instead.
    const std::string folder = framesList_.substr(0, framesList_.rfind('/'));
    if (access(folder.empty() ? "/" : folder.c_str(), W_OK) != 0) {
      error = "cannot write the frame list " + options_.framesList + ": " + std::strerror(errno);
      return false;
    }
  }

  const std::string cacheFolder = xdgFolder("XDG_CACHE_HOME", "/.cache") + "/reelfix";
  const std::string logFolder = xdgFolder("XDG_STATE_HOME", "/.local/state") + "/reelfix";
  if (!makeFolders(cacheFolder) || !makeFolders(logFolder)) {
    error = "cannot create " + cacheFolder + " or " + logFolder + ": " + std::strerror(errno);
    return false;
  }
  std::string pattern = cacheFolder + "/work-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, giving this run a fresh work folder.
  if (!mkdtemp(pattern.data())) {
    error = "cannot create a work folder in " + cacheFolder + ": " + std::strerror(errno);
    return false;
  }
  workFolder_ = pattern;
  const std::wstring logWide = WideFromBytes(logFolder);
  const std::wstring workWide = WideFromBytes(workFolder_);
  if (manager_.Init(&display_, logWide.c_str(), workWide.c_str()) != 0) {
    // rmdir removes the work folder only if it is still empty.
    rmdir(workFolder_.c_str());
    error = "the repair engine could not start (is " + logFolder + " writable?)";
    return false;
  }
  // This flag is what lets finish call Destroy.
  initialised_ = true;
  return true;
}

void RepairSession::run() {
  bool failedBefore = false;
  for (const std::string& file : options_.files) {
    FileOutcome outcome;
    // After an interrupt, or after a failure without --keep-going, the remaining files are
    // recorded as skipped without touching the engine.
    if (interrupted_ || (failedBefore && !options_.keepGoing)) {
      outcome.input = absolutePath(file);
      outcome.mode = sample_.empty() ? "general" : "advanced";
      outcome.status = "skipped";
      outcome.error = interrupted_ ? "not started: the run was interrupted" : "not started: an earlier file failed";
    } else {
      outcome = repairOne(file);
    }
    if (!outcome.warning.empty())
      std::fprintf(stderr, "reelfix: %s: warning: %s\n", file.c_str(), outcome.warning.c_str());
    // The note is printed only when at least one region was left out.
    if (outcome.skippedRegions.value_or(0) > 0)
      std::fprintf(stderr, "reelfix: %s: note: %llu bytes that held nothing usable were left out (%llu regions)\n",
                   file.c_str(), static_cast<unsigned long long>(outcome.skippedBytes.value_or(0)),
                   static_cast<unsigned long long>(*outcome.skippedRegions));
    if (outcome.status == "saved") {
      // With --json, standard output is kept for the report, so successes are not listed there;
      // errors still go to standard error.
      if (!options_.json) std::printf("%s -> %s\n", file.c_str(), outcome.output.c_str());
    } else if (outcome.status != "skipped") {
      std::fprintf(stderr, "reelfix: %s: %s\n", file.c_str(), outcome.error.c_str());
      failedBefore = true;
    }
    std::fflush(stdout);
    outcomes_.push_back(outcome);
  }
}

FileOutcome RepairSession::repairOne(const std::string& file) {
  FileOutcome outcome;
  outcome.input = absolutePath(file);
  outcome.mode = sample_.empty() ? "general" : "advanced";
  outcome.status = "failed";
  if (!checkInput(outcome.input, "the file", outcome.error)) return outcome;

  const std::wstring damaged = WideFromBytes(outcome.input);
  const std::string name = baseName(outcome.input);
  // Phase 0 means repairing and phase 1 means saving; interrupt hands the current phase to Stop.
  phase_ = 0;
  // begin clears the previous file's error, warning, saved path and skipped counts, so what is
  // read afterwards belongs to this file.
  display_.begin("repairing", name);
  auto started = std::chrono::steady_clock::now();
  int result = -1;
  if (sample_.empty()) {
    result = manager_.GeneralRepair(damaged.c_str());
  } else {
    const std::wstring sample = WideFromBytes(sample_);
    result = manager_.AdvanceRepair(damaged.c_str(), sample.c_str());
  }
  outcome.repairSeconds = secondsSince(started);
  display_.end();
  outcome.warning = display_.lastWarning();
  if (const auto skipped = display_.skipped()) {
    outcome.skippedBytes = skipped->bytes;
    outcome.skippedRegions = skipped->regions;
  }
  // The interrupt is checked before the result, so a stopped repair is reported as "stopped"
  // whatever the engine returned.
  if (interrupted_) {
    outcome.status = "stopped";
    outcome.error = "stopped before the repair finished";
    return outcome;
  }
  if (result != 0) {
    const std::string cause = display_.lastError();
    outcome.error =
        "repair failed: " + (cause.empty() ? std::string("no playable video could be rebuilt from it") : cause);
    return outcome;
  }
  // The frame list is written after the repair and before the save; if writing it fails, the file
  // fails and nothing is saved.
  if (!framesList_.empty() && manager_.SaveFrameInfos(damaged.c_str(), framesList_.c_str()) != 0) {
    const std::string cause = display_.lastError();
    outcome.error = cause.empty() ? "cannot write the frame list " + framesList_ : cause;
    return outcome;
  }

  phase_ = 1;
  const std::wstring folder = WideFromBytes(outputFolder_);
  display_.begin("saving", name);
  started = std::chrono::steady_clock::now();
  result = manager_.SaveAs(folder.c_str(), damaged.c_str());
  outcome.saveSeconds = secondsSince(started);
  display_.end();
  if (interrupted_) {
    outcome.status = "stopped";
    outcome.error = "stopped before the repaired copy was saved";
    return outcome;
  }
  if (result != 0) {
    const std::string cause = display_.lastError();
    outcome.error = "the repaired copy could not be saved: " +
                    (cause.empty() ? "the engine could not write into " + outputFolder_ : cause);
    return outcome;
  }
  outcome.status = "saved";
  // The output path is whatever the engine reported through its saved notification, or empty if it
  // sent none.
  outcome.output = display_.savedPath();
  // Saved: the work-folder copy is no longer needed, and a long list of
  // files would otherwise keep every one of them until the end.
  if (const ReelfixDiscardRepairedFunction discard = EngineDiscardRepairedFunction())
    discard(&manager_, damaged.c_str());
  return outcome;
}

void RepairSession::interrupt() {
  interrupted_ = true;
  manager_.Stop(phase_);
}

void RepairSession::finish() {
  // Destroy runs only after a successful Init, and clearing the flag makes a second call to finish
  // do nothing to the engine.
  if (initialised_) manager_.Destroy();
  initialised_ = false;
  // A folder this run made and left empty goes again, innermost first.
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) rmdir(folder->c_str());
  createdFolders_.clear();
}

bool RepairSession::allSaved() const {
  for (const FileOutcome& outcome : outcomes_)
    if (outcome.status != "saved") return false;
  // A run with no outcomes does not count as all saved.
  return !outcomes_.empty();
}

// Gives every file the same reason with status "failed" (not "skipped"), for a run that ended
// before any repair started.
std::vector<FileOutcome> NotStarted(const Options& options, const std::string& why) {
  std::vector<FileOutcome> outcomes;
  for (const std::string& file : options.files) {
    FileOutcome outcome;
    outcome.input = absolutePath(file);
    outcome.mode = options.sample.empty() ? "general" : "advanced";
    outcome.status = "failed";
    outcome.error = why;
    outcomes.push_back(outcome);
  }
  return outcomes;
}

}  // namespace reelfix_cli
