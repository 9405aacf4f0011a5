// Small file-system and text helpers shared by the manager and the repairers.
// Paths cross the engine boundary as wide strings and are UTF-8 inside.
#pragma once

#include <string>

std::string GetHomeDirectory();
std::string GetExePath();

class KQPath {
 public:
  explicit KQPath(std::wstring path) : path_(std::move(path)) {}

  // Text after the last "/"; the whole path when there is none.
  std::wstring filename() const;
  // Text after the last "." of the file name; the whole file name when there is none.
  std::wstring extension() const;

  static std::wstring s2ws(const std::string& utf8);
  static std::string ws2s(const std::wstring& wide);

  static std::wstring user_path();        // the user's cache folder
  static std::wstring log_path();         // the user's state (log) folder
  static std::wstring executable_path();  // folder of the running executable
  static std::wstring ffmpeg_path();      // "ffmpeg" beside the executable, else the first on PATH

  static bool exists(const std::wstring& path);
  static void create_directory(const std::wstring& path);
  static void create_directories(const std::wstring& path);
  static void deletefile(const std::wstring& path);
  static void deleteAll(const std::wstring& path);
  static void getfilepath(const std::string& folder, const std::string& name, std::string& out);

  static void wsreplace(std::wstring& text, const std::wstring& from, const std::wstring& to);
  static std::string generate_uuid();

  // `folder`/`name` when no such entry exists, else the first free
  // "stem (N).ext"; never names an existing file.
  static std::wstring unique_path(const std::wstring& folder, const std::wstring& name);

  // The engine's work folder, set by the manager's Init.
  static std::wstring g_strVideoRepairTempDir;

 private:
  std::wstring path_;
};

// UTF-8 <-> UTF-32 without touching the process locale.
namespace kq {
std::wstring utf8_to_wstring(const std::string& utf8);
std::string wstring_to_utf8(const std::wstring& wide);
}  // namespace kq

// Holder of an optional settings stream; unused in this version.
class KQConfig {
 public:
  KQConfig() = default;
  ~KQConfig();
  KQConfig(const KQConfig&) = delete;
  KQConfig& operator=(const KQConfig&) = delete;

 private:
  struct Stream;
  Stream* stream_ = nullptr;
};
