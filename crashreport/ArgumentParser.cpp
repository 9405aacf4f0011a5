/*
 * Fills the parser from argv with getopt_long, one field per option, and checks that the three
 * fields identifying the report are set. Parsing is serialised by a function-local mutex because
 * getopt keeps its cursor in globals.
 */
#include "ArgumentParser.h"

#include <getopt.h>

#include <mutex>

#include "FaultscoutLog.h"

namespace faultscout {

ArgumentParser& ArgumentParser::shared() {
  static ArgumentParser parser;
  return parser;
}

void ArgumentParser::parserArgv(int argc, char* const argv[]) {
  static const option kOptions[] = {
      {"localname", required_argument, nullptr, 'l'}, {"appname", required_argument, nullptr, 'a'},
      {"database", required_argument, nullptr, 'd'},  {"version", required_argument, nullptr, 'v'},
      {"attachment", required_argument, nullptr, 'x'}, {nullptr, 0, nullptr, 0},
  };
  // getopt keeps its state in globals.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Zero rather than one makes glibc fully reinitialise, so a second parse starts from argv[1]
  // again.
  optind = 0;  // glibc: start over, including its internal state
  opterr = 0;  // unknown options are skipped quietly
  int opt = 0;
  while ((opt = getopt_long(argc, argv, "l:a:d:v:x:", kOptions, nullptr)) != -1) {
    // A skipped option does not end parsing; known options after it are still read.
    if (opt == '?' || opt == ':') continue;  // not ours, or missing its argument
    const std::string value = optarg ? optarg : "";
    // argv[optind - 1] is the last element getopt consumed, such as the value after "-a"; the
    // clamp keeps the index below argc.
    const int shown = optind - 1 < argc ? optind - 1 : argc - 1;
    logLine("opt = %c, optarg = %s, optind = %d, argv[%d] = %s", opt, value.c_str(), optind, shown, argv[shown]);
    switch (opt) {
      case 'l': searchName = value; break;
      case 'a': appName = value; break;
      case 'd': database = value; break;
      case 'v': version = value; break;
      case 'x': attachments.push_back(value); break;
      default: break;
    }
  }
}

bool ArgumentParser::isValid() const {
  logLine("database: %s, appname: %s, version: %s", database.c_str(), appName.c_str(), version.c_str());
  // searchName and attachments are not required here.
  return !database.empty() && !appName.empty() && !version.empty();
}

}  // namespace faultscout
