// Faultscout's command line: who crashed (local name, application name,
// version), which crash database the report belongs to, and the files to
// attach. Long options and their short forms "l:a:d:v:x:".
#pragma once

#include <string>
#include <vector>

namespace faultscout {

class ArgumentParser {
 public:
  // The one the program fills from its command line.
  static ArgumentParser& shared();

  // Options outside the table are skipped; a repeated option other than
  // --attachment keeps its last value.
  void parserArgv(int argc, char* const argv[]);
  // Database, application name and version are all set. Logs them.
  bool isValid() const;

  std::string searchName;  // --localname, -l
  std::string appName;     // --appname, -a
  std::string database;    // --database, -d
  std::string version;     // --version, -v
  std::vector<std::string> attachments;  // --attachment, -x, in order
};

}  // namespace faultscout
