// The engine's text log: one line per call, flushed at once, shared by the
// manager and every repairer.
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

class KQLog {
 public:
  enum Level { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
  enum Mode { APPEND = 0, OVER = 1 };

  // Past this size the file is renamed to path + ".1" (replacing an older
  // one) and a new file is started, so a long run cannot fill the disk.
  static constexpr uint64_t kDefaultMaxBytes = 16 * 1024 * 1024;

  KQLog(int threshold, const std::string& path, int mode, uint64_t maxBytes = kDefaultMaxBytes);
  ~KQLog();
  KQLog(const KQLog&) = delete;
  KQLog& operator=(const KQLog&) = delete;

  // False when the file could not be opened; such a log writes nothing.
  bool isOpen() const { return of_.is_open(); }

  void write(const char* file, int line, int level, const std::string& message, const std::string& value);
  void write(const char* file, int line, int level, const std::string& message, const char* value);
  void write(const char* file, int line, int level, const std::string& message, int value);
  void write(const char* file, int line, int level, const std::string& message, long long value);
  void write(const char* file, int line, int level, const std::string& message, const std::wstring& value);

  // Threshold chosen by name: "debug", "info", "warning"; anything else is debug.
  static int levelFromName(const std::string& name);

 private:
  // Under mutex_: moves the full file aside and opens a new one.
  void rotate();

  std::ofstream of_;
  int level_;
  std::mutex mutex_;
  std::string path_;
  uint64_t maxBytes_;
  uint64_t size_ = 0;  // bytes in the current file
};

// Writes one line with the caller's source file and line; a null log is skipped.
#define KQ_LOG(log, level, message, value)                                            \
  do {                                                                                \
    if (log) (log)->write(__FILE_NAME__, __LINE__, KQLog::level, (message), (value)); \
  } while (0)
