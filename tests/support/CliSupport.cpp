/*
 * Runs a program as a child process in its own process group, with stdin from /dev/null and stdout
 * and stderr sent to temporary files, and turns its end into a CliOutcome. A StartGate pipe lets
 * several children be held back and then released together. A CliProcess learns of the end through
 * running(), which reaps the child once; after that signal and killGroup do nothing, and wait
 * decodes the stored status and reads the capture files. The rest walks folder trees, checks text,
 * and builds clips with ffmpeg under a plain name that is then renamed to the target.
 */
#include "support/CliSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/ManagerFixture.h"
#include "support/TestSupport.h"

namespace testing_support {

namespace fs = std::filesystem;

// A run killed at its deadline also ends by SIGKILL, so the time-out is reported before the
// signal.
std::string CliOutcome::describe() const {
  if (timedOut) return "still running after the time limit (killed)";
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit " + std::to_string(exitCode);
}

StartGate::StartGate() {
  // Both ends belong to the gate until open() closes the write end; each child gets copies of both
  // through fork.
  if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}

StartGate::~StartGate() {
  // Closes whichever ends are still open; the write end is already -1 after open().
  for (int& fd : fds_)
    if (fd >= 0) close(fd);
}

void StartGate::open() {
  // Closing the only write end wakes every child blocked on the read end.
  if (fds_[1] >= 0) close(fds_[1]);
  // Marking it -1 keeps a second open() and the destructor from closing the same number again.
  fds_[1] = -1;
}

namespace {

// Creates an empty capture file under TMPDIR, or /tmp when it is unset or empty, and returns its
// path; the file must exist because the child opens it without O_CREAT.
std::string captureFile(const char* what) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/reelfix-cli-" + what + "-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

CliProcess::CliProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                       const StartGate* gate)
    : outPath_(captureFile("out")), errPath_(captureFile("err")) {
  // argv points into the strings of `all`, which is not changed afterwards, so the pointers stay
  // good in the child until execv.
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Parent and child both call setpgid, so the group exists whichever runs first, and killGroup
    // reaches the program and whatever it starts.
    setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_TRUNC);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC);
    // Any failure to set up the descriptors or the folder ends the child with 126 before the
    // program starts.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (gate) {
      // The child drops its own copy of the write end, else that copy would keep the pipe open and
      // read would never see end of file; when the gate is already open the end is -1.
      close(gate->writeEnd());
      char byte;
      // read blocks until every write end is closed and then returns 0; any byte written would
      // only be skipped.
      while (read(gate->readEnd(), &byte, 1) > 0) {
      }
      close(gate->readEnd());
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails, so 127 tells a program that could not be started apart from
    // the 126 of a failed setup.
    _exit(127);
  }
  setpgid(pid_, pid_);
}

CliProcess::~CliProcess() {
  // A program still running is killed with its whole group and reaped so no zombie stays; the
  // capture files are removed in every case.
  if (!reaped_) {
    killGroup();
    waitpid(pid_, &status_, 0);
  }
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

bool CliProcess::running() {
  if (reaped_) return false;
  // With WNOHANG waitpid returns the pid only once the child has ended; status_ is kept for
  // wait().
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void CliProcess::signal(int number) {
  // Goes to the program alone, not its group, and only while the child is unreaped, so its pid
  // cannot have been reused.
  if (!reaped_) kill(pid_, number);
}

void CliProcess::killGroup() {
  // A negative pid sends the signal to the whole process group the child leads.
  if (!reaped_) kill(-pid_, SIGKILL);
}

CliOutcome CliProcess::wait(std::chrono::milliseconds limit) {
  CliOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timedOut = true;
      // The group is killed and then reaped with a blocking wait, so status_ holds the SIGKILL
      // end.
      killGroup();
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // After a normal exit signal stays 0; after a signal exitCode stays -1.
  if (WIFEXITED(status_)) outcome.exitCode = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) outcome.signal = WTERMSIG(status_);
  outcome.out = slurp(outPath_);
  outcome.err = slurp(errPath_);
  return outcome;
}

std::string ReelfixProgram() {
  return BinDir() + "/reelfix";
}

CliOutcome RunReelfixRepair(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<std::string> all = {"repair"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  CliProcess process(ReelfixProgram(), all, folder);
  return process.wait();
}

std::map<std::string, std::string> HashFilesBelow(const std::string& root) {
  std::map<std::string, std::string> hashes;
  std::error_code error;
  // The error_code forms never throw: a missing root or a failed step ends the walk with what was
  // gathered so far.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && !it->is_symlink(error)) hashes[it->path().string()] = Sha1OfFile(it->path());
  }
  return hashes;
}

std::vector<std::string> NamesBelow(const std::string& root, const std::string& prefix, bool whole) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // rfind(prefix, 0) == 0 is a starts-with test; an empty prefix matches every entry unless
    // `whole` is set.
    if (whole ? name == prefix : name.rfind(prefix, 0) == 0) found.push_back(it->path().string());
  }
  return found;
}

bool MissingOrEmpty(const std::string& root) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link counts as present and the result
  // is false.
  if (!fs::exists(fs::symlink_status(root, error))) return true;
  // A regular file, or a folder holding anything, gives false.
  return fs::is_directory(root, error) && fs::is_empty(root, error);
}

bool ContainsNoCase(const std::string& text, const std::string& fragment) {
  auto lower = [](std::string s) {
    // The cast to unsigned char keeps bytes above 0x7F in range for tolower; an empty fragment is
    // always found.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(text).find(lower(fragment)) != std::string::npos;
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so a sequence cut short by the end of the text
    // is refused.
    if (i + static_cast<size_t>(extra) >= text.size()) return false;
    // The lead byte keeps 6 - extra payload bits; for C3 A9, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29
    // = 0xE9, which is at least 0x80 and so valid.
    uint32_t code = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms fall below `min` (C0 80 decodes to 0); surrogates D800..DFFF and values past
    // 10FFFF are refused too.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

namespace {

// Last dot of the file name, dot included: "a.tar.gz" gives ".gz", a name without a dot gives "".
std::string extensionOf(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

// ffmpeg writes under a plain name beside the target, then the file is
// renamed, so names ffmpeg would read as a protocol or pattern still work.
void makeThenRename(const std::string& path, const std::vector<std::string>& arguments) {
  // The temporary sits in the target's folder, so the rename stays within one file system, and it
  // keeps the target's extension.
  const std::string plain = fs::path(path).parent_path().string() + "/made-by-ffmpeg" + extensionOf(path);
  std::vector<std::string> all = arguments;
  all.push_back(plain);
  MakeMedia(all);
  fs::rename(plain, path);
}

}  // namespace

void MakeHealthyClip(const std::string& path, const std::string& extension, double seconds) {
  // No B-frames and a key frame every 25 frames, one a second at 25 fps.
  const std::vector<std::string> h264 = {"-c:v",    "libx264", "-preset", "ultrafast", "-pix_fmt",
                                         "yuv420p", "-bf",     "0",       "-g",        "25"};
  struct Kind {
    std::string extension;
    std::vector<std::string> arguments;
  };
  const std::vector<Kind> kinds = {
      {".mp4", {"-f", "mp4", "-c:a", "aac"}},
      {".mov", {"-f", "mov", "-c:a", "aac"}},
      {".m4v", {"-f", "ipod", "-c:a", "aac"}},
      {".3gp", {"-f", "3gp", "-c:a", "aac", "-ar", "16000", "-ac", "1"}},
      {".mkv", {"-f", "matroska", "-c:a", "aac"}},
      {".avi", {"-f", "avi", "-c:a", "pcm_s16le"}},
      {".flv", {"-f", "flv", "-c:a", "aac"}},
      {".mts", {"-f", "mpegts", "-mpegts_m2ts_mode", "1", "-c:a", "aac"}},
      {".m2ts", {"-f", "mpegts", "-mpegts_m2ts_mode", "1", "-c:a", "aac"}},
      {".ts", {"-f", "mpegts", "-c:a", "aac"}},
  };
  // std::to_string writes six decimals, so 1 becomes "1.000000"; -shortest stops at the shorter of
  // picture and tone.
  std::vector<std::string> arguments = {"-f",       "lavfi",
                                        "-i",       "testsrc2=size=320x240:rate=25",
                                        "-f",       "lavfi",
                                        "-i",       "sine=frequency=440:sample_rate=44100",
                                        "-t",       std::to_string(seconds),
                                        "-shortest"};
  // WMV and WebM bring their own video codecs; every other extension takes the H.264 settings plus
  // its row from `kinds`, and an unknown one throws before ffmpeg runs.
  if (extension == ".wmv") {
    arguments.insert(arguments.end(), {"-f", "asf", "-c:v", "wmv2", "-c:a", "wmav2"});
  } else if (extension == ".webm") {
    arguments.insert(arguments.end(),
                     {"-f", "webm", "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"});
  } else {
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.extension == extension; });
    if (kind == kinds.end()) throw std::invalid_argument("no recipe for " + extension);
    arguments.insert(arguments.end(), h264.begin(), h264.end());
    arguments.insert(arguments.end(), kind->arguments.begin(), kind->arguments.end());
  }
  makeThenRename(path, arguments);
}

void MakeDamagedClip(const std::string& path, double seconds) {
  const std::string plain = fs::path(path).parent_path().string() + "/made-by-ffmpeg" + extensionOf(path);
  // MPEG-4 video and AAC go to the temporary name, get 8192 garbage bytes at their end, and only
  // then take the target name.
  MakeClip(plain, seconds, {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"});
  AppendGarbage(plain, 8192);
  fs::rename(plain, path);
}

}  // namespace testing_support
