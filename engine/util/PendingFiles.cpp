/*
 * Registers each in-progress file twice: a slot in a fixed in-memory table, claimed without locks
 * by an atomic compare-exchange, and a note file in the work folder's pending folder holding the
 * file's path. PendingFile's constructor does both, release undoes both, and the destructor calls
 * release. RemovePendingFilesNow walks only the table and touches kReady slots.
 * RemovePendingFilesNoted reads the notes another process left and removes only files whose base
 * name passes IsPrivateTemporaryName.
 */
#include "PendingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "KQPath.h"

namespace util {

namespace {

// Enough for every file of the few operations that can run at once.
constexpr int kSlots = 64;
constexpr size_t kPathCapacity = 4096;

// A slot goes from kFree to kFilling to kReady and back to kFree; only a kReady slot holds a
// complete path, so the sweep never unlinks a half-copied one.
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathCapacity];
};

Slot g_slots[kSlots];

// Returns the slot index, or -1 when the path plus its terminator does not fit or every slot is
// taken; the compare-exchange keeps two threads from claiming the same slot.
int claimSlot(const std::string& path) {
  if (path.size() >= kPathCapacity) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kReady);
    return i;
  }
  return -1;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeNote(const std::string& note, const std::string& path) {
  // O_EXCL makes creation fail rather than reuse an existing note, and mode 0600 leaves it
  // readable only by its owner; the note holds the bare path with no terminator or newline.
  const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, path.data(), path.size()) == static_cast<ssize_t>(path.size());
  ::close(fd);
  return written;
}

}  // namespace

PendingFile::PendingFile(const std::string& path) : path_(path) {
  if (path.empty()) return;
  // A failed claim leaves slot_ at -1, but the note is still attempted.
  slot_ = claimSlot(path);
  const std::string work = KQPath::ws2s(KQPath::g_strVideoRepairTempDir);
  // Without a work folder no note is written.
  if (work.empty()) return;
  const std::string folder = PendingNotesFolder(work);
  ::mkdir(folder.c_str(), 0700);
  const std::string note = folder + "/" + KQPath::generate_uuid();
  // note_ is set only when the whole path was written, so release unlinks only notes whose write
  // succeeded.
  if (writeNote(note, path)) note_ = note;
}

// Calling it again does nothing, since slot_ is reset to -1 and note_ is cleared.
void PendingFile::release() {
  if (slot_ >= 0) g_slots[slot_].state.store(kFree);
  slot_ = -1;
  if (!note_.empty()) ::unlink(note_.c_str());
  note_.clear();
}

void RemovePendingFilesNow() {
  for (Slot& slot : g_slots)
    if (slot.state.load() == kReady) ::unlink(slot.path);
}

std::string PendingNotesFolder(const std::string& workFolder) {
  return workFolder + "/pending";
}

bool IsPrivateTemporaryName(const std::string& fileName) {
  return fileName.rfind(".reelfix-", 0) == 0 && fileName.find(".part") != std::string::npos;
}

void RemovePendingFilesNoted(const std::string& workFolder) {
  const std::string folder = PendingNotesFolder(workFolder);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    // Skips ".", ".." and any other hidden entry.
    if (entry->d_name[0] == '.') continue;
    const std::string note = folder + "/" + entry->d_name;
    const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    char path[kPathCapacity];
    // Only the first 4095 bytes of a note are read, in one call.
    const ssize_t got = ::read(fd, path, sizeof path - 1);
    ::close(fd);
    if (got <= 0) continue;
    const std::string named(path, static_cast<size_t>(got));
    struct stat info {};
    // Only a regular file with one of our private names: a note can never
    // make us delete anything else.
    if (IsPrivateTemporaryName(baseName(named)) && lstat(named.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      ::unlink(named.c_str());
  }
  closedir(dir);
}

}  // namespace util
