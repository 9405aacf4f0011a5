// Helpers shared by the test programs: temporary folders, real media made by
// ffmpeg at test time, damage tools, and checks through ffprobe/ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// UTF-8 and the engine interface's wide strings (4-byte wchar_t).
std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

struct ProgramRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs a program from PATH (or a full path) with an argument vector.
ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments);

// ffmpeg -v error -y <arguments>; fails the current test when ffmpeg fails.
void MakeMedia(const std::vector<std::string>& arguments);

// Frames of one stream ("v:0", "a:0") that ffprobe can read; -1 when it cannot open the file.
int CountPackets(const std::string& path, const std::string& stream);
// True when ffmpeg decodes every stream to the end without an error line.
bool DecodesCleanly(const std::string& path, std::string* errors = nullptr);
// True when libavformat opens the file.
bool Opens(const std::string& path);

std::string Sha1OfFile(const std::string& path);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void CopyFile(const std::string& from, const std::string& to);
int64_t FileSize(const std::string& path);

// Damage tools; each works on a copy that the test owns.
void ZeroRange(const std::string& path, int64_t offset, int64_t length);
void TruncateTo(const std::string& path, int64_t size);
void AppendGarbage(const std::string& path, size_t length, uint32_t seed = 1);
void InsertGarbage(const std::string& path, int64_t offset, size_t length, uint32_t seed = 1);

// A real file of the shared corpus (read-only).
std::string CorpusFile(const std::string& name);
// The built engine library and command line.
std::string BinDir();

}  // namespace testing_support
