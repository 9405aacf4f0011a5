#include "ReportArchive.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace faultscout {

namespace {

// The folder and the name of a path, the name as "./name" so that tar never
// reads it as an option.
std::pair<std::string, std::string> splitForTar(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", "./" + path};
  return {slash == 0 ? "/" : path.substr(0, slash), "./" + path.substr(slash + 1)};
}

// Gives the finished archive its dated name without replacing anything:
// two reports made in the same second each keep their own archive, and no
// half-written archive ever carries a final name.
std::string publishArchive(const std::string& written, const std::string& folder, std::string& error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  for (int number = 1; number < 1000; ++number) {
    const std::string path =
        folder + "/CrashReport-" + stamp + (number == 1 ? std::string() : "-" + std::to_string(number)) + ".tar.gz";
    if (link(written.c_str(), path.c_str()) == 0) return path;
    if (errno != EEXIST) {
      error = path + ": " + strerror(errno);
      return {};
    }
  }
  error = "no free archive name in " + folder;
  return {};
}

bool writeSummary(const ReportRequest& request, const std::string& path) {
  std::ofstream file(path);
  file << "Database: " << request.database << "\n"
       << "Application: " << request.appName << "\n"
       << "Version: " << request.version << "\n"
       << "Crash report: " << request.crashReport << "\n";
  for (const std::string& attachment : request.attachments) file << "Attachment: " << attachment << "\n";
  return static_cast<bool>(file.flush());
}

int runTar(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"tar"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `path` from the root: tar's "-C" steps are taken one after another, so a
// relative name would be looked for inside the folder named before it.
std::string fromRoot(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.lexically_normal().string();
}

// Empty when `path` is a readable regular file, else why it cannot be packed
// (a folder would be archived whole).
std::string unpackableBecause(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return strerror(errno);
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? "is a folder, not a file" : "is not a regular file";
  if (access(path.c_str(), R_OK) != 0) return strerror(errno);
  return "";
}

}  // namespace

std::string packReport(const ReportRequest& request, const std::string& crashFolder, std::string& error,
                       std::vector<std::string>& warnings) {
  std::error_code ignored;
  std::string folder = crashFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (const std::string why = unpackableBecause(request.crashReport); !why.empty()) {
    error = request.crashReport + ": " + why;
    return {};
  }
  std::filesystem::create_directories(folder, ignored);

  // The summary is written into a private folder beside the archive and
  // goes away with it.
  std::string scratch = folder + "/.report-XXXXXX";
  if (!mkdtemp(scratch.data())) {
    error = folder + ": " + strerror(errno);
    return {};
  }
  const std::string summary = scratch + "/Report.txt";
  std::vector<std::string> arguments;
  if (writeSummary(request, summary)) arguments.insert(arguments.end(), {"-C", scratch, "./Report.txt"});

  auto add = [&arguments](const std::string& path) {
    const auto [directory, name] = splitForTar(path);
    arguments.insert(arguments.end(), {"-C", directory, name});
  };
  add(fromRoot(request.crashReport));
  for (const std::string& attachment : request.attachments) {
    if (const std::string why = unpackableBecause(attachment); why.empty()) {
      add(fromRoot(attachment));
    } else {
      warnings.push_back(attachment + ": " + why);
    }
  }

  const std::string written = scratch + "/report.tar.gz";
  arguments.insert(arguments.begin(), {"-czf", written});
  std::string archive;
  const int status = runTar(arguments);
  if (status != 0) {
    error = "tar failed (" + std::to_string(status) + ")";
  } else if (chmod(written.c_str(), 0600) != 0) {  // logs and reports are the user's own
    error = written + ": " + strerror(errno);
  } else {
    archive = publishArchive(written, folder, error);
  }
  std::filesystem::remove_all(scratch, ignored);
  return archive;
}

}  // namespace faultscout
