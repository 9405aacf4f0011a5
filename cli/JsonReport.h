// The machine-readable report of a run (--json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reelfix_cli {

struct FileOutcome {
  std::string input;
  std::string mode;     // "general" or "advanced"
  std::string status;   // "saved", "failed", "stopped" or "skipped"
  std::string output;   // the saved copy, when status is "saved"
  std::string error;    // one line, when status is not "saved"
  std::string warning;  // one line, when a kept result is doubtful
  // Bytes and regions of the damaged file that an advanced MP4-family repair
  // could not use and skipped; absent for the other repairs.
  std::optional<uint64_t> skippedBytes;
  std::optional<uint64_t> skippedRegions;
  double repairSeconds = 0;
  double saveSeconds = 0;
};

std::string JsonEscape(const std::string& text);
// `error`, when not empty: why the run did not go as asked (wrong usage, no
// engine, a quit at once); the document is printed all the same.
std::string JsonReport(const std::vector<FileOutcome>& outcomes, bool interrupted, const std::string& error = "");

}  // namespace reelfix_cli
