// Packs a crash report, the files attached to it and a short summary into
// one dated .tar.gz archive; the packed files stay where they are.
#pragma once

#include <string>
#include <vector>

namespace faultscout {

struct ReportRequest {
  std::string database;  // --c
  std::string appName;   // --a
  std::string version;   // --v
  std::vector<std::string> attachments;  // --x, in order
  std::string crashReport;               // --f
};

// Writes "CrashReport-<yyyy-MM-dd-HHmmss>.tar.gz" (or "...-2.tar.gz", ...
// when taken) into `folder`, created when missing. Returns the archive's
// path, or an empty string with `error` set. Attachments that do not
// exist are left out and named in `warnings`.
std::string packReport(const ReportRequest& request, const std::string& folder, std::string& error,
                       std::vector<std::string>& warnings);

}  // namespace faultscout
