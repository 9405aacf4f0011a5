/*
 * Path helpers for the engine. They find the cache and state folders from the XDG variables or the
 * home folder, and locate an ffmpeg binary next to the executable or on PATH. They also convert
 * between UTF-8 and wide strings through reelfix, delete trees without following links, build
 * collision-free file names and format random UUIDs.
 */
#include "KQPath.h"

#include <Poco/UUIDGenerator.h>
#include <Poco/UnicodeConverter.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "reelfix/WideNames.h"

std::wstring KQPath::g_strVideoRepairTempDir;

namespace {

// Only absolute values are taken, so an empty or relative variable falls back, as the XDG base
// directory rules require.
std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::string(value) : fallback;
}

}  // namespace

// HOME comes first, then the passwd entry for the current user, and /tmp when neither gives a
// folder.
std::string GetHomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/tmp";
}

std::string GetExePath() {
  std::vector<char> buffer(4096);
  // readlink does not null-terminate, so the string is built from the returned length. The result
  // is the executable's folder, without a trailing slash.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string path(buffer.data(), static_cast<size_t>(length));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

std::wstring KQPath::filename() const {
  const auto slash = path_.rfind(L'/');
  // Example: "a/b.mp4" gives "b.mp4", and a path ending in '/' gives an empty name.
  return slash == std::wstring::npos ? path_ : path_.substr(slash + 1);
}

std::wstring KQPath::extension() const {
  const std::wstring name = filename();
  const auto dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(dot + 1);
}

std::wstring KQPath::s2ws(const std::string& utf8) {
  return kq::utf8_to_wstring(utf8);
}
std::string KQPath::ws2s(const std::wstring& wide) {
  return kq::wstring_to_utf8(wide);
}

std::wstring KQPath::user_path() {
  return s2ws(envOr("XDG_CACHE_HOME", GetHomeDirectory() + "/.cache"));
}

std::wstring KQPath::log_path() {
  return s2ws(envOr("XDG_STATE_HOME", GetHomeDirectory() + "/.local/state"));
}

std::wstring KQPath::executable_path() {
  return s2ws(GetExePath());
}

// Looks next to the executable first, then in each PATH folder in order. With nothing executable
// found, it still returns the path beside the executable, so starting it fails there with an
// error.
std::wstring KQPath::ffmpeg_path() {
  const std::wstring beside = executable_path() + L"/ffmpeg";
  if (access(ws2s(beside).c_str(), X_OK) == 0) return beside;
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    size_t start = 0;
    // The <= keeps the entry after the last colon. Example: "/usr/local/bin::/usr/bin" tries
    // /usr/local/bin, skips the empty entry, then tries /usr/bin, after which start moves past the
    // end.
    while (start <= dirs.size()) {
      const size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        const std::string candidate = dir + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0) return s2ws(candidate);
      }
      start = end + 1;
    }
  }
  return beside;
}

bool KQPath::exists(const std::wstring& path) {
  return access(ws2s(path).c_str(), F_OK) == 0;
}

void KQPath::create_directory(const std::wstring& path) {
  mkdir(ws2s(path).c_str(), 0775);
}

void KQPath::create_directories(const std::wstring& path) {
  mkdir(ws2s(path).c_str(), 0775);
}

void KQPath::deletefile(const std::wstring& path) {
  std::remove(ws2s(path).c_str());
}

namespace {

void deleteTree(const std::string& path) {
  struct stat info {};
  // lstat does not follow a link, so a symlink to a folder is classified as a link and left alone.
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      std::string child;
      KQPath::getfilepath(path, entry->d_name, child);
      deleteTree(child);
      rmdir(child.c_str());
    }
    closedir(dir);
    rmdir(path.c_str());
  } else if (S_ISREG(info.st_mode)) {
    std::remove(path.c_str());
  }
  // Links, devices and sockets are left alone: a link must never lead the
  // deletion outside the tree.
}

}  // namespace

void KQPath::deleteAll(const std::wstring& path) {
  deleteTree(ws2s(path));
}

void KQPath::getfilepath(const std::string& folder, const std::string& name, std::string& out) {
  out = folder;
  // A slash is added only when missing: "a/" and "b" give "a/b", and "" and "b" give "/b".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
}

void KQPath::wsreplace(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return;
  size_t at = 0;
  // Moving past the inserted text keeps a `to` that contains `from` from being replaced again: "a"
  // by "aa" in "aa" gives "aaaa".
  while ((at = text.find(from, at)) != std::wstring::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string KQPath::generate_uuid() {
  unsigned char bytes[16];
  const Poco::UUID uuid = Poco::UUIDGenerator::defaultGenerator().createRandom();
  uuid.copyTo(reinterpret_cast<char*>(bytes));
  // The first three groups show their bytes little-endian, as the names
  // always have; nothing parses them, they only need to be unique.
  const unsigned first = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24;
  const unsigned second = bytes[4] | bytes[5] << 8;
  const unsigned third = bytes[6] | bytes[7] << 8;
  // 36 characters of 8-4-4-4-12 hex plus the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", first, second, third, bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// Tries name first, then "stem (1).ext", "stem (2).ext" and so on until lstat finds nothing, so a
// dangling link also counts as taken. Example: "clip.mp4" becomes "clip (1).mp4". A leading dot is
// not an extension, so ".hidden" becomes ".hidden (1)".
std::wstring KQPath::unique_path(const std::wstring& folder, const std::wstring& name) {
  std::wstring base = folder;
  if (base.empty() || base.back() != L'/') base += L'/';
  const auto dot = name.rfind(L'.');
  const bool hasExtension = dot != std::wstring::npos && dot > 0;
  const std::wstring stem = hasExtension ? name.substr(0, dot) : name;
  const std::wstring ext = hasExtension ? name.substr(dot) : L"";
  std::wstring candidate = base + name;
  struct stat info {};
  for (int n = 1; lstat(ws2s(candidate).c_str(), &info) == 0; ++n)
    candidate = base + stem + L" (" + std::to_wstring(n) + L")" + ext;
  return candidate;
}

namespace kq {

std::wstring utf8_to_wstring(const std::string& utf8) {
  return reelfix::WideFromNameBytes(utf8);
}

std::string wstring_to_utf8(const std::wstring& wide) {
  return reelfix::NameBytesFromWide(wide);
}

}  // namespace kq

struct KQConfig::Stream {
  std::fstream file;
};

// stream_ is owned here; deleting a null pointer does nothing.
KQConfig::~KQConfig() {
  delete stream_;
}
