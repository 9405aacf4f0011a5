/*
 * Test helpers that run outside programs and alter files. Run underlies the ffmpeg and ffprobe
 * checks: it resolves the program on PATH, spawns it with stdin from /dev/null and stdout and
 * stderr sent to unlinked temporary files, waits for it, then reads both files back. The damage
 * helpers read a whole file into a byte vector, change it and write it back. TempDir owns a folder
 * made by mkdtemp and deletes it with its contents when destroyed.
 */
#include "support/TestSupport.h"

#include <Poco/DigestStream.h>
#include <Poco/SHA1Engine.h>
#include <Poco/UnicodeConverter.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

extern "C" {
#include <libavformat/avformat.h>
}

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the XXXXXX inside pattern's own
  // buffer, so pattern holds the real name afterwards.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/reelfix-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Make everything removable first; tests create read-only inputs on purpose.
  Run("chmod", {"-R", "u+rwX", path_});
  // Errors are swallowed through the error_code so the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  Poco::UnicodeConverter::convert(utf8, wide);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  std::string utf8;
  Poco::UnicodeConverter::convert(wide, utf8);
  return utf8;
}

namespace {

// posix_spawn does no PATH search itself, so the full path is found here. For PATH "/usr/bin:/bin"
// and "ffmpeg" it tries "/usr/bin/ffmpeg", then "/bin/ffmpeg"; if neither is executable the bare
// name comes back, the spawn fails and Run leaves exitStatus at -1.
std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    size_t start = 0;
    // The <= lets the last entry, which has no ':' after it, be tried; end then equals size and
    // start moves past it.
    while (start <= dirs.size()) {
      const size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return name;
}

// A file that is deleted as soon as it is opened: it holds one stream of a
// child's output, so neither pipe can fill up and stall the child.
int anonymousFile() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/reelfix-run-XXXXXX";
  const int fd = mkstemp(pattern.data());
  // The name goes at once, but the descriptor keeps the data until it is closed.
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[65536];
  // The child wrote through a duplicate of this descriptor and shares its offset, which now sits
  // at the end; without the rewind nothing would be read.
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments) {
  ProgramRun run;
  const int out = anonymousFile();
  const int err = anonymousFile();
  // If either file could not be made, the run is empty with exitStatus -1 and the other descriptor
  // is closed.
  if (out < 0 || err < 0) {
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    return run;
  }
  const std::string path = findProgram(program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin on /dev/null, a child that reads input sees end of file at once instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // A signal interrupting waitpid is retried so the child is always reaped before its output is
    // read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exitStatus at -1.
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.out = readAll(out);
    run.err = readAll(err);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  close(err);
  return run;
}

void MakeMedia(const std::vector<std::string>& arguments) {
  // "-y" overwrites an existing output and "-nostdin" keeps ffmpeg from reading the terminal.
  std::vector<std::string> all = {"-v", "error", "-y", "-nostdin"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ProgramRun run = Run("ffmpeg", all);
  // ASSERT_EQ returns only from this void helper; the caller's test goes on unless it checks for a
  // fatal failure.
  ASSERT_EQ(run.exitStatus, 0) << "ffmpeg failed: " << run.err;
}

int CountPackets(const std::string& path, const std::string& stream) {
  // The "file:" prefix keeps a path containing a colon from being read as a protocol name;
  // "csv=p=0" prints the bare count.
  const ProgramRun run = Run("ffprobe", {"-v", "error", "-select_streams", stream, "-count_packets", "-show_entries",
                                         "stream=nb_read_packets", "-of", "csv=p=0", "file:" + path});
  if (run.exitStatus != 0 || run.out.empty()) return -1;
  return std::atoi(run.out.c_str());
}

bool DecodesCleanly(const std::string& path, std::string* errors) {
  const ProgramRun run = Run("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + path, "-f", "null", "-"});
  if (errors) *errors = run.err;
  // With "-v error" ffmpeg writes only errors, so any text on stderr counts as a failure even when
  // it exits with 0.
  return run.exitStatus == 0 && run.err.empty();
}

bool Opens(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, ("file:" + path).c_str(), nullptr, nullptr) != 0) return false;
  avformat_close_input(&context);
  return true;
}

std::string Sha1OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // "missing" can never be a hex digest, so a file that cannot be opened never matches a real
  // hash.
  if (!in) return "missing";
  Poco::SHA1Engine engine;
  Poco::DigestOutputStream digest(engine);
  digest << in.rdbuf();
  digest.close();
  return Poco::DigestEngine::digestToHex(engine.digest());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

void ZeroRange(const std::string& path, int64_t offset, int64_t length) {
  std::vector<uint8_t> bytes = ReadFile(path);
  // Bytes beyond the end are left alone and the file never grows: on a 10-byte file, offset 8 and
  // length 5 zero only bytes 8 and 9.
  for (int64_t i = offset; i < offset + length && i < static_cast<int64_t>(bytes.size()); ++i) bytes[i] = 0;
  WriteFile(path, bytes);
}

void TruncateTo(const std::string& path, int64_t size) {
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

namespace {

std::vector<uint8_t> garbage(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(length);
  // The same seed always gives the same bytes; each byte is the low eight bits of one 32-bit draw.
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace

void AppendGarbage(const std::string& path, size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes = ReadFile(path);
  const std::vector<uint8_t> extra = garbage(length, seed);
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  WriteFile(path, bytes);
}

void InsertGarbage(const std::string& path, int64_t offset, size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes = ReadFile(path);
  const std::vector<uint8_t> extra = garbage(length, seed);
  // An offset beyond the end is clamped to the size, so the garbage is then appended.
  bytes.insert(bytes.begin() + std::min<int64_t>(offset, static_cast<int64_t>(bytes.size())), extra.begin(),
               extra.end());
  WriteFile(path, bytes);
}

std::string CorpusFile(const std::string& name) {
  // The folder comes from a macro fixed at compile time.
  return std::string(REELFIX_CORPUS_DIR) + "/" + name;
}

std::string BinDir() {
  return REELFIX_BIN_DIR;
}

}  // namespace testing_support
