/*
 * Builds the reporter's command line from the parsed arguments and starts the reporter as a
 * separate process. prepareReport checks that the crash report still exists and that the parser is
 * valid, then delegates to reporterArguments. startDetached spawns the given program with those
 * arguments in a new session and does not wait for it.
 */
#include "ReportLauncher.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace faultscout {

std::string searchNameFor(const ArgumentParser& parser) {
  return parser.searchName.empty() ? parser.appName : parser.searchName;
}

std::vector<std::string> reporterArguments(const ArgumentParser& parser, const std::string& crashFile) {
  std::vector<std::string> arguments;
  // An empty value drops both the option and its value, so the reporter never sees an option
  // without an argument.
  auto addPair = [&](const char* option, const std::string& value) {
    if (value.empty()) return;
    arguments.push_back(option);
    arguments.push_back(value);
  };
  addPair("--c", parser.database);
  addPair("--a", parser.appName);
  addPair("--v", parser.version);
  for (const std::string& attachment : parser.attachments) {
    arguments.push_back("--x");
    arguments.push_back(attachment);
  }
  // For example, database "db", version "1.2" and attachment "log" give "--c db --v 1.2 --x log
  // --q --f crash".
  arguments.push_back("--q");
  arguments.push_back("--f");
  arguments.push_back(crashFile);
  return arguments;
}

std::optional<std::vector<std::string>> prepareReport(const ArgumentParser& parser, const std::string& crashFile) {
  // F_OK only tests existence; the report may have been deleted since it was found.
  if (crashFile.empty() || access(crashFile.c_str(), F_OK) != 0) return std::nullopt;
  if (!parser.isValid()) return std::nullopt;
  return reporterArguments(parser, crashFile);
}

bool startDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // `words` keeps the strings alive until posix_spawn has copied them.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: the reporter carries on when Faultscout quits.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // glibc reports a failed exec as the error of posix_spawn itself.
  const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return error == 0;
}

}  // namespace faultscout
