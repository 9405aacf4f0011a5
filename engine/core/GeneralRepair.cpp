// The general repair: ffmpeg rewrites the container around the streams it can
// read, and libavformat judges whether the result is usable.
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/ChildProcess.h"
#include "core/KQLog.h"
#include "core/KQPath.h"
#include "core/VideoRepairManager.h"

namespace {

// "file:" keeps ffmpeg from reading a name with a colon as a protocol.
std::string asFileUrl(const std::wstring& path) { return "file:" + KQPath::ws2s(path); }

}  // namespace

int VideoRepairManager::FfmpegRepair(const std::wstring& input, const std::wstring& output) {
  const unsigned stopsBefore = repairStops;
  const std::string program = KQPath::ws2s(ffmpegPath);
  if (access(program.c_str(), X_OK) != 0) {
    KQ_LOG(log, kError, "ffmpeg not found:", ffmpegPath);
    return -1;
  }
  notify(0, 5);
  if (KQPath::exists(output)) KQPath::deletefile(output);

  const kq::ChildResult run =
      kq::RunChild(program, {"-y", "-i", asFileUrl(input), "-codec", "copy", asFileUrl(output)});
  std::string report = run.standardOutput;
  if (!run.standardError.empty()) report += "GeneralInfo:\n" + run.standardError;
  KQ_LOG(log, kDebug, report, "FfmpegRepair");
  notify(0, 99);

  if (run.killed || repairStops != stopsBefore) {
    // A remux that was ended half-way leaves a file that may still open.
    KQ_LOG(log, kWarning, "ffmpeg was stopped; discarding its partial output:", output);
    KQPath::deletefile(output);
    return -1;
  }
  if (!run.started) KQ_LOG(log, kError, "ffmpeg could not be started:", ffmpegPath);
  const int score = VideoValidScore(output);
  if (score < 0) KQPath::deletefile(output);
  return score;
}

int VideoRepairManager::VideoValidScore(const std::wstring& path) {
  if (path.empty() || !KQPath::exists(path)) return -1;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, asFileUrl(path).c_str(), nullptr, nullptr) != 0) return -1;
  // Only what the demuxer learned while opening counts; no stream probing.
  if (context->duration < -999999) {
    avformat_close_input(&context);
    return 0;
  }
  int count = 0;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVMediaType type = context->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_DATA ||
        type == AVMEDIA_TYPE_SUBTITLE)
      ++count;
  }
  avformat_close_input(&context);
  return count;
}
