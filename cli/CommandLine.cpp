/*
 * Turns the reelfix command line into Options. The first argument picks help, version or repair;
 * for repair, the remaining arguments are read once, left to right, as file names and option
 * values. ParseCommandLine resets the options first, and on failure it returns false with a
 * one-line error. AsksForJson lets a caller whose parse failed still learn whether a JSON report
 * was wanted. UsageText returns the fixed help text.
 */
#include "CommandLine.h"

#include <cstring>

namespace reelfix_cli {

const char* UsageText() {
  return "Usage: reelfix repair FILE... -o DIR [--sample SAMPLE [--frames-list LIST]] [--keep-going] [--json]\n"
         "       reelfix --help | --version\n"
         "\n"
         "Repairs damaged video files and saves the repaired copies into DIR under\n"
         "their own names (\"clip (1).mov\" when \"clip.mov\" is taken there).\n"
         "\n"
         "  -o, --output DIR   folder for the repaired copies (created when missing)\n"
         "  --sample SAMPLE    advanced repair: learn from SAMPLE, a healthy clip\n"
         "                     recorded with the same camera and settings;\n"
         "                     without it, ffmpeg rebuilds the container (general repair)\n"
         "  --frames-list LIST with --sample and one FILE: write where each frame found\n"
         "                     in FILE lies into LIST, a new file (lines \"V,offset,size\"\n"
         "                     for video, then \"A,offset,size\" for audio)\n"
         "  --keep-going       go on with the next file after a failure\n"
         "  --json             print one JSON report on standard output\n"
         "  -h, --help         show this help\n"
         "  --version          show the version\n"
         "\n"
         "The damaged files and the sample are only read, never changed.\n"
         "Exit status: 0 every file was repaired and saved, 1 a file failed or the\n"
         "run was interrupted, 2 wrong usage.\n"
         "\n"
         "The manual page reelfix(1) says more.\n";
}

// Looks at every argument up to "--", so "reelfix repair a.mp4 --bogus --json" still returns true
// although it does not parse. After "--", a "--json" is a file name and does not count.
bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") return false;
    if (argument == "--json") return true;
  }
  return false;
}

bool ParseCommandLine(int argc, char** argv, Options& options, std::string& error) {
  // Options are reset so that nothing from an earlier call survives into this one.
  options = Options{};
  if (argc < 2) {
    error = "missing command";
    return false;
  }
  const std::string first = argv[1];
  if (first == "-h" || first == "--help" || first == "help") {
    options.action = Options::Action::Help;
    return true;
  }
  if (first == "--version") {
    options.action = Options::Action::Version;
    return true;
  }
  if (first != "repair") {
    error = "unknown command '" + first + "'";
    return false;
  }
  options.action = Options::Action::Repair;

  // Once "--" is seen, every later argument is a file, even one that starts with '-'.
  bool onlyFiles = false;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    // Takes the next argument as the option's value and advances i past it. It fails only when the
    // option is the last argument, so "-o --json" sets the output folder to "--json".
    auto value = [&](const char* name, std::string& into) {
      if (i + 1 >= argc) {
        error = std::string("option ") + name + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    // A file is any argument that is empty, does not start with '-', or is a lone "-".
    if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
    } else if (argument == "--") {
      onlyFiles = true;
    } else if (argument == "-o" || argument == "--output") {
      // The error names "-o" even when "--output" was written.
      if (!value("-o", options.outputFolder)) return false;
    } else if (argument.rfind("--output=", 0) == 0) {
      // "--output=" with nothing after it leaves the folder empty; the check after the loop then
      // reports the missing output folder.
      options.outputFolder = argument.substr(std::strlen("--output="));
    } else if (argument == "--sample") {
      if (!value("--sample", options.sample)) return false;
    } else if (argument.rfind("--sample=", 0) == 0) {
      options.sample = argument.substr(std::strlen("--sample="));
    } else if (argument == "--frames-list" || argument.rfind("--frames-list=", 0) == 0) {
      // Both the "--frames-list LIST" and "--frames-list=LIST" forms land here. An empty value is
      // rejected at once, unlike the "=" forms of --output and --sample.
      if (argument != "--frames-list")
        options.framesList = argument.substr(std::strlen("--frames-list="));
      else if (!value("--frames-list", options.framesList))
        return false;
      if (options.framesList.empty()) {
        error = "option --frames-list needs a file name";
        return false;
      }
    } else if (argument == "--keep-going" || argument == "-k") {
      options.keepGoing = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "-h" || argument == "--help") {
      options.action = Options::Action::Help;
      return true;
    } else if (argument == "--version") {
      options.action = Options::Action::Version;
      return true;
    } else {
      error = "unknown option '" + argument + "'";
      return false;
    }
  }
  // These checks run only after every argument has been read, so option order does not matter, and
  // the first missing piece in this order is the one reported.
  if (options.files.empty()) {
    error = "no file to repair";
    return false;
  }
  if (options.outputFolder.empty()) {
    error = "no output folder (use -o DIR)";
    return false;
  }
  // A frame list is accepted only for an advanced repair of exactly one file. For example, "repair
  // a.mp4 b.mp4 --sample s.mp4 --frames-list f.txt" fails here.
  if (!options.framesList.empty() && (options.sample.empty() || options.files.size() != 1)) {
    error = "--frames-list needs --sample and exactly one file";
    return false;
  }
  return true;
}

}  // namespace reelfix_cli
