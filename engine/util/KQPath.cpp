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

std::wstring KQPath::g_strVideoRepairTempDir;

namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::string(value) : fallback;
}

}  // namespace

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
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string path(buffer.data(), static_cast<size_t>(length));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

std::wstring KQPath::filename() const {
  const auto slash = path_.rfind(L'/');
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

std::wstring KQPath::ffmpeg_path() {
  const std::wstring beside = executable_path() + L"/ffmpeg";
  if (access(ws2s(beside).c_str(), X_OK) == 0) return beside;
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    size_t start = 0;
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
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
}

void KQPath::wsreplace(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return;
  size_t at = 0;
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
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", first, second, third, bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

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

namespace {

// Linux names are bytes: a byte that is no part of well-formed UTF-8 travels
// as the lone surrogate U+DC00 + byte (Python's "surrogateescape"), and turns
// back into that byte, so every name survives the wide interface.
constexpr char32_t kEscapedByte = 0xDC00;

// Length of the well-formed UTF-8 sequence at `at` with its code point, or 0.
size_t utf8Sequence(const std::string& text, size_t at, char32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 1;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void appendUtf8(std::string& out, char32_t code) {
  if (code >= kEscapedByte + 0x80 && code <= kEscapedByte + 0xFF) {
    out.push_back(static_cast<char>(code - kEscapedByte));
    return;
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::wstring utf8_to_wstring(const std::string& utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t code = 0;
    const size_t length = utf8Sequence(utf8, at, code);
    if (length == 0) {
      wide.push_back(static_cast<wchar_t>(kEscapedByte + static_cast<unsigned char>(utf8[at])));
      ++at;
      continue;
    }
    wide.push_back(static_cast<wchar_t>(code));
    at += length;
  }
  return wide;
}

std::string wstring_to_utf8(const std::wstring& wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (const wchar_t c : wide) appendUtf8(utf8, static_cast<char32_t>(c));
  return utf8;
}

}  // namespace kq

struct KQConfig::Stream {
  std::fstream file;
};

KQConfig::~KQConfig() {
  delete stream_;
}
