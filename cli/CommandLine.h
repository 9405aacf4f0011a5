// Parses the reelfix command line.
#pragma once

#include <string>
#include <vector>

namespace reelfix_cli {

struct Options {
  enum class Action { Repair, Help, Version };
  Action action = Action::Help;
  std::vector<std::string> files;
  std::string outputFolder;
  std::string sample;      // empty: general repair
  std::string framesList;  // advanced repair: where each found frame lies
  bool keepGoing = false;
  bool json = false;
};

// Fills `options`, or returns false with a one-line `error`.
bool ParseCommandLine(int argc, char** argv, Options& options, std::string& error);

// Whether --json is among the options, for a command line that does not parse:
// its report is printed all the same.
bool AsksForJson(int argc, char** argv);

const char* UsageText();

}  // namespace reelfix_cli
