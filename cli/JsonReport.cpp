/*
 * Builds the --json document by hand. JsonEscape turns any byte string into a valid JSON string
 * body. JsonReport writes the version, an optional top-level error, one object per file outcome,
 * the saved and failed counts and the interrupted flag. Input paths, output paths, errors and
 * warnings pass through JsonEscape, while mode and status are written as they stand.
 */
#include "JsonReport.h"

#include <cstdio>

namespace reelfix_cli {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0.
size_t utf8SequenceLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // An ASCII byte is a sequence of one, and JsonEscape escapes it where needed.
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned minimum = 0;
  unsigned value = 0;
  // The lead byte fixes the length. `minimum` is the smallest code point that needs that length,
  // so overlong forms are refused: C0 80 decodes to 0, which is below 0x80, and gives 0.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    minimum = 0x80;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    minimum = 0x800;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    minimum = 0x10000;
    value = lead & 0x07;
  } else
    return 0;
  // A sequence cut short by the end of the text is invalid.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    // Each following byte must have the form 10xxxxxx, and its low six bits are appended to the
    // value.
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Values above U+10FFFF and surrogate halves are refused; for example, ED A0 80 decodes to
  // 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // A file name need not be UTF-8; JSON must be: a stray byte shows as U+FFFD.
    const size_t length = utf8SequenceLength(text, at);
    // Only the one bad byte is replaced, and scanning resumes at the next byte. A cut-off two-byte
    // sequence therefore gives one U+FFFD for its lead byte, and then another for the continuation
    // byte.
    if (length == 0) {
      out += "\\ufffd";
      continue;
    }
    // A valid multi-byte character is copied as it is, since JSON allows it unescaped.
    if (length > 1) {
      out.append(text, at, length);
      at += length - 1;
      continue;
    }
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

std::string JsonReport(const std::vector<FileOutcome>& outcomes, bool interrupted, const std::string& error) {
  int saved = 0;
  std::string files;
  for (const FileOutcome& outcome : outcomes) {
    // Only "saved" counts as saved; "failed" in the summary is every other outcome, including
    // "stopped" and "skipped".
    if (outcome.status == "saved") ++saved;
    if (!files.empty()) files += ",\n    ";
    files += "{\"input\": \"" + JsonEscape(outcome.input) + "\", \"mode\": \"" + outcome.mode + "\", \"status\": \"" +
             outcome.status + "\"";
    if (!outcome.output.empty()) files += ", \"output\": \"" + JsonEscape(outcome.output) + "\"";
    if (!outcome.error.empty()) files += ", \"error\": \"" + JsonEscape(outcome.error) + "\"";
    if (!outcome.warning.empty()) files += ", \"warning\": \"" + JsonEscape(outcome.warning) + "\"";
    // The skipped figures are written only when both are present.
    if (outcome.skippedBytes && outcome.skippedRegions)
      files += ", \"skipped_bytes\": " + std::to_string(*outcome.skippedBytes) +
               ", \"skipped_regions\": " + std::to_string(*outcome.skippedRegions);
    char timings[96];
    std::snprintf(timings, sizeof timings, ", \"repairSeconds\": %.3f, \"saveSeconds\": %.3f", outcome.repairSeconds,
                  outcome.saveSeconds);
    files += timings;
    files += "}";
  }
  // The top-level error sits after the version and carries its own trailing comma, so the output
  // is unchanged when there is no error.
  const std::string errorField = error.empty() ? "" : "\n  \"error\": \"" + JsonEscape(error) + "\",";
  // REELFIX_VERSION is joined to the literal at compile time, so it must expand to a string
  // literal. It is not escaped.
  return "{\n  \"version\": \"" REELFIX_VERSION "\"," + errorField + "\n  \"files\": [\n    " + files +
         "\n  ],\n  \"saved\": " + std::to_string(saved) +
         ",\n  \"failed\": " + std::to_string(outcomes.size() - saved) +
         ",\n  \"interrupted\": " + (interrupted ? "true" : "false") + "\n}\n";
}

}  // namespace reelfix_cli
