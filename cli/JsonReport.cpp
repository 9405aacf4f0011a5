#include "JsonReport.h"

#include <cstdio>

namespace reelfix_cli {

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string JsonReport(const std::vector<FileOutcome>& outcomes, bool interrupted) {
  int saved = 0;
  std::string files;
  for (const FileOutcome& outcome : outcomes) {
    if (outcome.status == "saved") ++saved;
    if (!files.empty()) files += ",\n    ";
    files += "{\"input\": \"" + JsonEscape(outcome.input) + "\", \"mode\": \"" + outcome.mode + "\", \"status\": \"" +
             outcome.status + "\"";
    if (!outcome.output.empty()) files += ", \"output\": \"" + JsonEscape(outcome.output) + "\"";
    if (!outcome.error.empty()) files += ", \"error\": \"" + JsonEscape(outcome.error) + "\"";
    if (!outcome.warning.empty()) files += ", \"warning\": \"" + JsonEscape(outcome.warning) + "\"";
    char timings[96];
    std::snprintf(timings, sizeof timings, ", \"repairSeconds\": %.3f, \"saveSeconds\": %.3f", outcome.repairSeconds,
                  outcome.saveSeconds);
    files += timings;
    files += "}";
  }
  return "{\n  \"version\": \"" REELFIX_VERSION "\",\n  \"files\": [\n    " + files +
         "\n  ],\n  \"saved\": " + std::to_string(saved) +
         ",\n  \"failed\": " + std::to_string(outcomes.size() - saved) +
         ",\n  \"interrupted\": " + (interrupted ? "true" : "false") + "\n}\n";
}

}  // namespace reelfix_cli
