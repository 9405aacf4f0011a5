// Hands a crash report to the reporter program: the argument list it takes,
// and its start as a process of its own that outlives Faultscout.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ArgumentParser.h"

namespace faultscout {

inline constexpr const char* kReporterName = "FaultscoutReporter";

// The name a crash report of the application carries: the local (process)
// name, or the application name without one.
std::string searchNameFor(const ArgumentParser& parser);

// "--c" database, "--a" application, "--v" version (each pair only when
// set), "--x" and a path per attachment in order, "--q", "--f" crash report.
std::vector<std::string> reporterArguments(const ArgumentParser& parser, const std::string& crashFile);

// The reporter's arguments, or nothing when there is no crash report, the
// report is gone, or the command line lacks database, name or version.
std::optional<std::vector<std::string>> prepareReport(const ArgumentParser& parser, const std::string& crashFile);

// Starts `program` in a session of its own without waiting for it; true
// when it was started.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace faultscout
