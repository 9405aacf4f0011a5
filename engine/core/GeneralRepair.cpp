// The general repair: ffmpeg rewrites the container around the streams it can
// read, and libavformat judges whether the result is usable.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ChildProcess.h"
#include "ErrorText.h"
#include "KQLog.h"
#include "KQPath.h"
#include "VideoRepairManager.h"

namespace {

// "file:" keeps ffmpeg from reading a name with a colon as a protocol.
std::string asFileUrl(const std::wstring& path) {
  return "file:" + KQPath::ws2s(path);
}

// The last line of ffmpeg's report that gives a reason: indented detail,
// stream maps and its closing "Conversion failed!" say nothing of the cause.
bool saysWhy(const std::string& line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
  for (const char* noise : {"Stream mapping", "Last message repeated", "Conversion failed", "Press [q]"})
    if (line.find(noise) != std::string::npos) return false;
  return line.size() < 3 || line.compare(line.size() - 3, 3, "-- ") != 0;
}

std::string lastReportLine(const std::string& report) {
  size_t end = report.size();
  while (end > 0) {
    const size_t newline = report.rfind('\n', end - 1);
    const size_t from = newline == std::string::npos ? 0 : newline + 1;
    std::string line = report.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (saysWhy(line)) return line.substr(0, 200);
    if (newline == std::string::npos) break;
    end = newline;
  }
  return "";
}

std::string megabytes(long long bytes) {
  return std::to_string((bytes + (1 << 19)) >> 20) + " MB";
}

// Why ffmpeg's output ended short, when it was the output's disk: the errno
// of the failed write (ffmpeg prints its text), or the file size limit that
// killed it. Empty when the output was written whole.
std::string outputCutShortBecause(const util::ChildResult& run) {
  if (run.termSignal == SIGXFSZ) return util::ErrnoText(EFBIG);
  for (const int error : {ENOSPC, EDQUOT, EFBIG})
    if (run.standardError.find(util::ErrnoText(error)) != std::string::npos) return util::ErrnoText(error);
  return "";
}

}  // namespace

// A stream copy is about as large as its input: a work folder with less
// room than that would only cut it short.
bool VideoRepairManager::roomForCopyOf(const std::wstring& input, const std::wstring& outputFolder) {
  struct stat source {};
  struct statvfs disk {};
  if (stat(KQPath::ws2s(input).c_str(), &source) != 0 || statvfs(KQPath::ws2s(outputFolder).c_str(), &disk) != 0)
    return true;  // not known: ffmpeg's own write errors still tell
  const long long room = static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
  if (room >= source.st_size) return true;
  notifyText(kNotifyError, "cannot write into the work folder " + KQPath::ws2s(KQPath::g_strVideoRepairTempDir) + ": " +
                               util::ErrnoText(ENOSPC) + " (the repaired copy needs about " +
                               megabytes(source.st_size) + ", " + megabytes(room) + " are free)");
  return false;
}

int VideoRepairManager::FfmpegRepair(const std::wstring& input, const std::wstring& output) {
  const unsigned stopsBefore = repairStops;
  const std::string program = KQPath::ws2s(ffmpegPath);
  if (access(program.c_str(), X_OK) != 0) {
    KQ_LOG(log, kError, "ffmpeg not found:", ffmpegPath);
    notifyText(kNotifyError, "the ffmpeg program was not found");
    return -1;
  }
  notify(kNotifyRepairProgress, 5);
  if (KQPath::exists(output)) KQPath::deletefile(output);

  // A repair paused before its ffmpeg starts waits here; one paused while
  // ffmpeg runs holds it (Pause), so a host's question really holds the file.
  while (paused && repairStops == stopsBefore) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // -n: ffmpeg never replaces a file; the output is a new name of our own.
  // A stop that came during the wait starts nothing.
  util::ChildResult run;
  if (repairStops == stopsBefore)
    run = util::RunChild(program, {"-n", "-i", asFileUrl(input), "-codec", "copy", asFileUrl(output)}, 4u << 20, this);
  std::string report = run.standardOutput;
  if (!run.standardError.empty()) report += "GeneralInfo:\n" + run.standardError;
  KQ_LOG(log, kDebug, report, "FfmpegRepair");
  notify(kNotifyRepairProgress, 99);

  if (run.killed || repairStops != stopsBefore) {
    // A remux that was ended half-way leaves a file that may still open.
    KQ_LOG(log, kWarning, "ffmpeg was stopped; discarding its partial output:", output);
    KQPath::deletefile(output);
    notifyText(kNotifyError, "stopped");
    return -1;
  }
  if (!run.started) {
    KQ_LOG(log, kError, "ffmpeg could not be started:", ffmpegPath);
    notifyText(kNotifyError, "the ffmpeg program could not be started");
    return -1;
  }
  if (const std::string cut = outputCutShortBecause(run); !cut.empty()) {
    // What ffmpeg wrote before the disk was full may still open: it is not
    // the repaired video.
    KQ_LOG(log, kError, "ffmpeg's output was cut short (" + cut + "); discarding it:", output);
    KQPath::deletefile(output);
    notifyText(kNotifyError,
               "cannot write into the work folder " + KQPath::ws2s(KQPath::g_strVideoRepairTempDir) + ": " + cut);
    return -1;
  }
  const int score = VideoValidScore(output);
  if (score >= 0) return score;
  KQPath::deletefile(output);
  const std::string reason = lastReportLine(run.standardError);
  if (reason.find("No space left") != std::string::npos || reason.find("Permission denied") != std::string::npos) {
    notifyText(kNotifyError,
               "cannot write into the work folder " + KQPath::ws2s(KQPath::g_strVideoRepairTempDir) + ": " + reason);
  } else {
    notifyText(kNotifyError, "ffmpeg could not rebuild a playable file from it" +
                                 (reason.empty() ? std::string() : " (" + reason + ")") +
                                 "; if its header or index is gone, an advanced repair with a sample from the same "
                                 "camera may help");
  }
  return -1;
}

int VideoRepairManager::VideoValidScore(const std::wstring& path) {
  struct stat info {};
  // An empty file is no video, whatever a demuxer makes of it.
  if (path.empty() || stat(KQPath::ws2s(path).c_str(), &info) != 0 || info.st_size == 0) return -1;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, asFileUrl(path).c_str(), nullptr, nullptr) != 0) return -1;
  // Some containers (FLV) announce their streams only with their first
  // packets: look at a few before calling the file empty.
  if (context->nb_streams == 0 && (context->ctx_flags & AVFMTCTX_NOHEADER)) {
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; packet && i < 64 && context->nb_streams == 0 && av_read_frame(context, packet) >= 0; ++i)
      av_packet_unref(packet);
    av_packet_free(&packet);
  }
  int count = 0;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVMediaType type = context->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_DATA ||
        type == AVMEDIA_TYPE_SUBTITLE)
      ++count;
  }
  // Only what the demuxer learned while opening counts; no stream probing.
  const bool durationUnknown = context->duration < -999999;
  avformat_close_input(&context);
  // Nothing to play is no repair.
  if (count == 0) return -1;
  return durationUnknown ? 0 : count;
}
