// Files the engine is writing that are not results yet: private temporaries
// in a save folder. Each is registered in two places, so that nothing partial
// outlives its writer:
// - a fixed table in memory that `RemovePendingFilesNow` empties with
//   async-signal-safe calls only (a host's quick exit, a crash handler);
// - a note in the work folder's "pending" folder, so that a later run can
//   remove what a killed process left (see WorkFolderLock).
#pragma once

#include <string>

namespace util {

class PendingFile {
 public:
  PendingFile() = default;
  // Registers `path` before anything is written there.
  explicit PendingFile(const std::string& path);
  // Forgets the registration; the file itself is not touched.
  ~PendingFile() { release(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void release();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string note_;
  int slot_ = -1;
};

// Unlinks every registered file. Async-signal-safe.
void RemovePendingFilesNow();

// The folder of notes below a work folder.
std::string PendingNotesFolder(const std::string& workFolder);

// Removes the files that the notes in `workFolder` name. Only names this
// engine gives its temporaries are removed, whatever a note says.
void RemovePendingFilesNoted(const std::string& workFolder);

// True for a name that this engine gives its private temporaries.
bool IsPrivateTemporaryName(const std::string& fileName);

}  // namespace util
