/*
 * Moves a finished temporary onto the first free numbered name in a folder without replacing any
 * entry, trying three ways in turn: rename with RENAME_NOREPLACE, a hard link followed by
 * unlinking the temporary, and an exclusive empty reservation replaced by a plain rename. Each way
 * reports kTaken when the name exists, which moves on to the next numbered name, or kUnsupported,
 * which drops to the next way for this name and every later one. PrivateTemporaryPath makes names
 * that IsPrivateTemporaryName recognises.
 */
#include "PublishFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "KQPath.h"

namespace util {

namespace {

// Candidates run from n = 0 to 9999; once all are taken PublishFile reports EEXIST.
constexpr int kMaxNumber = 10000;

enum class Outcome { kDone, kTaken, kUnsupported, kFailed };

Outcome renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Outcome::kDone;
  if (errno == EEXIST) return Outcome::kTaken;
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return Outcome::kUnsupported;
  return Outcome::kFailed;
}

// For file systems without RENAME_NOREPLACE: a second hard link, then the
// private one goes.
Outcome linkThenUnlink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return Outcome::kDone;
  }
  if (errno == EEXIST) return Outcome::kTaken;
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) return Outcome::kUnsupported;
  return Outcome::kFailed;
}

// For file systems without hard links either (FAT, exFAT): reserve the name
// exclusively, then replace our own empty reservation in one rename.
Outcome reserveThenRename(const std::string& from, const std::string& to) {
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Outcome::kTaken : Outcome::kFailed;
  close(fd);
  // The rename replaces the empty file made just above; on failure that reservation is removed and
  // errno restored, so the caller reports the rename's error and not unlink's.
  if (rename(from.c_str(), to.c_str()) == 0) return Outcome::kDone;
  const int saved = errno;
  unlink(to.c_str());
  errno = saved;
  return Outcome::kFailed;
}

}  // namespace

std::string PrivateTemporaryPath(const std::string& folder, const std::string& extension) {
  const std::string base = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  // For folder "/v" and extension "mp4" this gives "/v/.reelfix-<uuid>.part.mp4".
  return base + ".reelfix-" + KQPath::generate_uuid() + ".part" + (extension.empty() ? "" : "." + extension);
}

std::string NumberedName(const std::string& fileName, int n) {
  if (n == 0) return fileName;
  const size_t dot = fileName.rfind('.');
  // A dot at position 0 is not an extension, so ".hidden" with n = 1 gives ".hidden (1)"; only the
  // last dot counts, so "clip.tar.gz" with n = 2 gives "clip.tar (2).gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? fileName.substr(0, dot) : fileName;
  const std::string extension = hasExtension ? fileName.substr(dot) : "";
  return stem + " (" + std::to_string(n) + ")" + extension;
}

bool PublishFile(const std::string& temporary, const std::string& folder, const std::string& fileName,
                 std::string& published, int& error) {
  const std::string base = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  int method = 0;  // 0 rename without replace, 1 link, 2 reserve and rename
  for (int n = 0; n < kMaxNumber; ++n) {
    const std::string candidate = base + NumberedName(fileName, n);
    for (;;) {
      Outcome outcome = Outcome::kUnsupported;
      if (method == 0) outcome = renameNoReplace(temporary, candidate);
      if (method == 1) outcome = linkThenUnlink(temporary, candidate);
      if (method == 2) outcome = reserveThenRename(temporary, candidate);
      if (outcome == Outcome::kDone) {
        published = candidate;
        return true;
      }
      if (outcome == Outcome::kTaken) break;
      // reserveThenRename never reports kUnsupported, so the method index stops at 2, and any
      // kFailed ends the search with errno.
      if (outcome == Outcome::kUnsupported && method < 2) {
        ++method;
        continue;
      }
      error = errno;
      return false;
    }
  }
  error = EEXIST;
  return false;
}

}  // namespace util
