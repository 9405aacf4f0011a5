// Shared by the crash-report launcher's tests: private folders, files of a
// given age, and running the real programs with their output captured.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared so that run can copy this process's environment.
extern char** environ;

namespace crashtest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "faultscout-test-XXXXXX").string();
    // mkdtemp fills in XXXXXX in place, which is why it gets the string's buffer; if it fails,
    // path_ stays empty and nothing is removed later.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline bool writeFile(const std::string& path, const std::string& text) {
  // Parent folders are created first; the result is false if the write or the flush fails.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file.flush());
}

inline std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Sets the file's modification time `seconds` before now.
inline bool setAge(const std::string& path, double seconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto nanoseconds = static_cast<long long>(seconds * 1e9);
  // Example: now 1000.25 s and seconds 2.5 give total 997.75 s, which is split into {997,
  // 750000000} for both access and modification time.
  long long total = now.tv_sec * 1000000000LL + now.tv_nsec - nanoseconds;
  const timespec times[2] = {{total / 1000000000LL, total % 1000000000LL},
                             {total / 1000000000LL, total % 1000000000LL}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

struct RunResult {
  int status = -1;     // exit status, or -1 when it did not exit normally
  std::string output;  // standard output
};

// Runs `argv` with `extraEnvironment` ("NAME=value") added to this process's
// environment, in `folder` when one is given, and waits for it.
inline RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
                     const std::string& folder = "") {
  RunResult result;
  // The copy gives the char* pointers that posix_spawn needs, and it must outlive the spawn call.
  std::vector<std::string> words = argv;
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  // The extras come first, then each inherited entry whose name no extra sets; for example, an
  // extra "HOME=/x" hides the inherited HOME.
  std::vector<std::string> environment = extraEnvironment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) replaced |= extra.substr(0, extra.find('=')) == name;
    if (!replaced) environment.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of the child; dup2 gives it a stdout without that flag. If the
  // pipe fails, the result is status -1 and no output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a full path.
  const int error = posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end of file once the child closes stdout.
  close(pipeFds[1]);
  if (error == 0) {
    char buffer[4096];
    ssize_t count = 0;
    // Reading is retried after EINTR and stops at end of file or any other error.
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
      if (count > 0) result.output.append(buffer, static_cast<size_t>(count));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipeFds[0]);
  return result;
}

// The member names of a .tar.gz archive, as tar lists them.
inline std::vector<std::string> archiveMembers(const std::string& archive) {
  std::vector<std::string> members;
  std::istringstream lines(run({"/usr/bin/tar", "-tzf", archive}).output);
  for (std::string line; std::getline(lines, line);) members.push_back(line);
  return members;
}

// The .tar.gz archives in a folder, by name.
inline std::vector<std::string> archivesIn(const std::string& folder) {
  std::vector<std::string> archives;
  std::error_code ignored;
  // The error_code form makes a missing folder give an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().filename().string().ends_with(".tar.gz")) archives.push_back(entry.path().string());
  std::sort(archives.begin(), archives.end());
  return archives;
}

// Waits up to `limit` for at least one archive to appear.
inline std::vector<std::string> waitForArchives(const std::string& folder, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The folder is checked every 100 ms; after the limit, one last check is returned even if it is
  // empty.
  while (std::chrono::steady_clock::now() < end) {
    if (auto archives = archivesIn(folder); !archives.empty()) return archives;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return archivesIn(folder);
}

// A child process that calls itself `name` until it is killed.
class NamedProcess {
 public:
  explicit NamedProcess(const char* name) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // PR_SET_NAME renames the calling thread, and the kernel keeps only the first 15 characters.
      prctl(PR_SET_NAME, name);
      const char byte = 1;
      (void)!write(ready[1], &byte, 1);
      for (;;) pause();
    }
    close(ready[1]);
    // The parent blocks until the child has renamed itself, so the name is set once the
    // constructor returns.
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
  }
  ~NamedProcess() { stop(); }
  void stop() {
    // pid_ is reset after the child is killed and reaped, so stop can be called again, as the
    // destructor does.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // False when pipe or fork failed, since pid_ is then -1.
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace crashtest
