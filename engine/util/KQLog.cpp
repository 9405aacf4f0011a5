/*
 * A mutex-guarded log that writes one timestamped line per call and flushes it at once. The
 * constructor opens the file and counts the bytes already in it. write() drops levels below the
 * threshold, and rotate() moves a full file aside before an entry would push it past maxBytes_.
 * The typed overloads turn their value into text and forward to the string version.
 */
#include "KQLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "KQPath.h"

namespace {

const char* tagFor(int level) {
  switch (level) {
    case KQLog::kDebug:
      return "[DEBUG] ";
    case KQLog::kInfo:
      return "[INFO] ";
    case KQLog::kWarning:
      return "[WARNING] ";
    case KQLog::kError:
      return "[ERROR] ";
    default:
      return nullptr;
  }
}

}  // namespace

// Only APPEND and OVER pass the assert. size_ starts at the file's current length, so appended
// runs count the old bytes toward rotation; if stat fails it stays 0.
KQLog::KQLog(int threshold, const std::string& path, int mode, uint64_t maxBytes)
    : level_(threshold), path_(path), maxBytes_(maxBytes) {
  assert((mode == APPEND || mode == OVER) &&
         "Logfile create failed, please check the type(KQLog::OVER or KQLog::APPEND).");
  const auto openMode = mode == OVER ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app;
  of_.open(path, openMode);
  struct stat info {};
  if (of_.is_open() && stat(path.c_str(), &info) == 0) size_ = static_cast<uint64_t>(info.st_size);
}

void KQLog::rotate() {
  of_.close();
  // rename replaces an older ".1" at once; when it fails the file starts over.
  std::rename(path_.c_str(), (path_ + ".1").c_str());
  // A failed reopen leaves of_ closed, and write() then drops every later entry.
  of_.open(path_, std::ios::out | std::ios::trunc);
  size_ = 0;
}

KQLog::~KQLog() {
  if (of_.is_open()) of_.close();
}

// The match ignores case, so "INFO" gives kInfo.
int KQLog::levelFromName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "info") return kInfo;
  if (lower == "warning") return kWarning;
  return kDebug;
}

void KQLog::write(const char* file, int line, int level, const std::string& message, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The threshold is checked under the lock, so lines from many threads never interleave.
  if (level < level_) return;
  const char* tag = tagFor(level);
  assert(tag && "Log write failed, please check the level.");
  // With asserts compiled out, an unknown level is dropped silently.
  if (!tag || !of_.is_open()) return;

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream text;
  // The date and time fields carry no zero padding, so a single-digit minute prints as one digit.
  text << tag << (local.tm_year + 1900) << '-' << (local.tm_mon + 1) << '-' << local.tm_mday << ' ' << local.tm_hour
       << ':' << local.tm_min << ':' << local.tm_sec << ' ' << (file ? file : "") << '(' << line << ") " << message
       << ' ' << value << '\n';
  const std::string entry = text.str();
  // size_ > 0 lets an entry larger than maxBytes_ go into an empty file instead of rotating again
  // and again. Example: with maxBytes_ 100, size_ 90 and a 20-byte entry, the file rotates and the
  // entry starts the new one.
  if (size_ > 0 && size_ + entry.size() > maxBytes_) {
    rotate();
    if (!of_.is_open()) return;
  }
  of_ << entry;
  of_.flush();
  size_ += entry.size();
}

// A null C string is logged as an empty value.
void KQLog::write(const char* file, int line, int level, const std::string& message, const char* value) {
  write(file, line, level, message, std::string(value ? value : ""));
}

void KQLog::write(const char* file, int line, int level, const std::string& message, int value) {
  write(file, line, level, message, std::to_string(value));
}

void KQLog::write(const char* file, int line, int level, const std::string& message, long long value) {
  write(file, line, level, message, std::to_string(value));
}

void KQLog::write(const char* file, int line, int level, const std::string& message, const std::wstring& value) {
  write(file, line, level, message, KQPath::ws2s(value));
}
