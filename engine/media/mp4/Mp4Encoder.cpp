/*
 * Builds an ffmpeg command line for the extracted video, audio and optional telemetry streams,
 * then runs it as a child process and reports the result. buildPieces produces each option twice:
 * as text for the logged command and as tokens for the argument vector that is actually executed.
 * The three encode overloads differ only in how a single run is started: from files, from a pipe
 * written by a feeder thread, or with a watcher thread that polls. Each of them passes that run
 * function to runAttempts, which tries the first attempt and then the video-copy attempt. stop,
 * pause and resume act on the running child through pauseMutex_, paused_ and stopped_, which the
 * runs also read.
 */
#include "mp4/Mp4Encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "ChildProcess.h"
#include "mp4/FfmpegEncoderList.h"
#include "mp4/Mp4TrackMetadataArguments.h"
#include "mp4/PacketStreamWriter.h"

namespace media::mp4 {

namespace {

// An empty path counts as missing without calling stat, so an unset telemetry or audio path is
// treated like a file that does not exist.
bool fileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// Fixed six-decimal text for rates and durations; for example, 29.97 becomes "29.970000" in both
// the logged command and the argument vector.
std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Largest amount of the child's error output handed back by RunChild, stored in lastErrorOutput_.
constexpr size_t kErrorOutputKept = 4096;

// A pipe of a megabyte: ffmpeg then reads in long stretches instead of
// waking for every 64 KiB.
constexpr int kPipeBytes = 1 << 20;

// Sets fd to -1 even when it was already closed, so calling this twice never closes a descriptor
// number that has since been reused.
void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The encoders an argument vector asks for ("-c:v name"; copying needs none).
std::vector<std::string> encodersAskedFor(const std::vector<std::string>& arguments) {
  // Starts at 1 so the program path is never read as an option. "-c:v", "-c:a" and "-c:d" all
  // match the prefix, so an audio or data encoder would be checked too. "-tag:v" does not match.
  std::vector<std::string> names;
  for (size_t i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i].starts_with("-c:") && arguments[i + 1] != "copy") names.push_back(arguments[i + 1]);
  return names;
}

}  // namespace

// Keeps only the paths that exist, video before audio, so ffmpeg input indices follow this order.
// With only audio present, that audio becomes input 0.
Mp4Encoder::Inputs Mp4Encoder::existingFiles(const std::string& videoPath, const std::string& audioPath) {
  Inputs inputs;
  if (fileExists(videoPath)) inputs.paths.push_back(videoPath);
  inputs.hasAudio = fileExists(audioPath);
  if (inputs.hasAudio) inputs.paths.push_back(audioPath);
  return inputs;
}

// Option order matters to ffmpeg: the global options and every -i come first, then the codec,
// metadata and duration options that apply to the output, and the output path comes last.
std::vector<Mp4Encoder::Piece> Mp4Encoder::buildPieces(const Inputs& inputs, double frameRate,
                                                       const std::string& outputPath, VideoCodec videoCodec,
                                                       AudioCodec audioCodec, double duration, int encodeType) const {
  std::vector<Piece> pieces;
  pieces.push_back({quoted(ffmpegBinary_), {ffmpegBinary_}});
  const std::string rate = sixDecimals(frameRate);
  // -n: ffmpeg never replaces a file; the output is always a new name.
  pieces.push_back({" -n -r " + rate, {"-n", "-r", rate}});
  const bool hasAudio = inputs.hasAudio;
  for (const std::string& path : inputs.paths) pieces.push_back({" -i " + quoted(path), {"-i", path}});
  // A data track is taken only when named: every stream of every input.
  const bool hasTelemetry = fileExists(telemetryPath_);
  if (hasTelemetry) {
    pieces.push_back({" -i " + quoted(telemetryPath_), {"-i", telemetryPath_}});
    // The loop runs to paths.size() inclusive because the telemetry input gets the next index.
    // With video and audio, it emits -map 0, -map 1 and -map 2.
    for (size_t input = 0; input <= inputs.paths.size(); ++input)
      pieces.push_back({" -map " + std::to_string(input), {"-map", std::to_string(input)}});
  }

  // A container is forced only for AVC. For any other video codec, or for AVC with audio that is
  // neither PCM nor AAC, format stays empty and ffmpeg picks the container from the output name.
  Piece format;
  if (videoCodec == VideoCodec::kAvc) {
    if (!hasAudio) {
      format = {" -f mp4 ", {"-f", "mp4"}};
    } else if (audioCodec == AudioCodec::kPcm) {
      format = {" -f mov ", {"-f", "mov"}};
    } else if (audioCodec == AudioCodec::kAac) {
      // ADTS headers must become an AudioSpecificConfig inside MP4.
      pieces.push_back({" -bsf:a aac_adtstoasc", {"-bsf:a", "aac_adtstoasc"}});
      format = {" -f mp4 ", {"-f", "mp4"}};
    }
  }

  const Piece copyVideo{" -c:v copy ", {"-c:v", "copy"}};
  // Any encodeType that is neither kFirstAttempt nor kCopyVideo falls through to a plain video
  // copy.
  if (encodeType == kFirstAttempt) {
    if (videoCodec == VideoCodec::kAvc) {
      pieces.push_back({" -c:v h264_videotoolbox ", {"-c:v", "h264_videotoolbox"}});
      pieces.push_back({" -b:v 3000k ", {"-b:v", "3000k"}});
    } else if (videoCodec == VideoCodec::kHevc) {
      pieces.push_back(copyVideo);
      pieces.push_back({" -tag:v hvc1 ", {"-tag:v", "hvc1"}});
    } else {
      pieces.push_back(copyVideo);
    }
  } else if (encodeType == kCopyVideo) {
    pieces.push_back(copyVideo);
    pieces.push_back(copyVideo);
  } else {
    pieces.push_back(copyVideo);
  }
  // Audio is always copied, never re-encoded, in every attempt.
  pieces.push_back({" -c:a copy ", {"-c:a", "copy"}});
  if (hasTelemetry) pieces.push_back({" -c:d copy ", {"-c:d", "copy"}});
  // metadataArguments_ is read as option/value pairs. An odd trailing entry is dropped because the
  // loop needs both i and i+1.
  for (size_t i = 0; i + 1 < metadataArguments_.size(); i += 2) {
    const std::string& option = metadataArguments_[i];
    const std::string& value = metadataArguments_[i + 1];
    pieces.push_back({" " + option + " " + quoted(value), {option, value}});
  }
  // A duration of zero or less adds no -t, so ffmpeg reads the inputs to their end.
  if (duration > 0) {
    const std::string seconds = sixDecimals(duration);
    pieces.push_back({" -t " + seconds + " ", {"-t", seconds}});
  }
  // The -f piece is added last, just before the output path, and only when one of the AVC cases
  // above set it.
  if (!format.text.empty()) pieces.push_back(format);
  pieces.push_back({" " + quoted(outputPath), {outputPath}});
  return pieces;
}

// Checks file existence again on every call, so the logged text matches what encode would run only
// if the files have not changed in between.
std::string Mp4Encoder::getCommand(const std::string& videoPath, const std::string& audioPath, double frameRate,
                                   const std::string& outputPath, VideoCodec videoCodec, AudioCodec audioCodec,
                                   double duration, int encodeType) const {
  std::string command;
  for (const Piece& piece : buildPieces(existingFiles(videoPath, audioPath), frameRate, outputPath, videoCodec,
                                        audioCodec, duration, encodeType))
    command += piece.text;
  return command;
}

std::vector<std::string> Mp4Encoder::getArguments(const std::string& videoPath, const std::string& audioPath,
                                                  double frameRate, const std::string& outputPath,
                                                  VideoCodec videoCodec, AudioCodec audioCodec, double duration,
                                                  int encodeType) const {
  std::vector<std::string> arguments;
  for (const Piece& piece : buildPieces(existingFiles(videoPath, audioPath), frameRate, outputPath, videoCodec,
                                        audioCodec, duration, encodeType))
    arguments.insert(arguments.end(), piece.tokens.begin(), piece.tokens.end());
  return arguments;
}

// The command is recorded before the stop check, so lastCommands_ also lists a run that a stop
// kept from starting.
int Mp4Encoder::run(const std::vector<std::string>& arguments, const std::string& command, int inputFd) {
  lastCommands_.push_back(command);
  // Closes the pipe read end even when nothing is started, so a feeder thread writing to it gets
  // an error instead of blocking forever.
  if (stopped_) return closeIfOpen(inputFd), kNotStarted;
  util::ChildResult child;
  try {
    // A stop that lands between the check above and the start is caught by
    // encode(), which fails a run that ends after a stop.
    child = util::RunChild(arguments.front(), std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                           kErrorOutputKept, this, inputFd);
  } catch (const std::exception&) {
    return kStartException;
  }
  // Replaced on every run, so after a fallback only the last attempt's error output remains.
  lastErrorOutput_ = child.standardError;
  if (!child.started) return kNotStarted;
  // A negative exitStatus means there was no normal exit, so the signal number is returned
  // instead. For example, a stop returns SIGTERM's number.
  if (child.exitStatus >= 0) return child.exitStatus;
  return child.termSignal;
}

// Resets stopped_ and the reports before the input checks, so even an early kNoInput leaves the
// reports from the previous call empty.
int Mp4Encoder::encode(const std::string& videoPath, const std::string& audioPath,
                       std::shared_ptr<Mp4RepairConfig> config, const std::string& outputPath, double duration) {
  stopped_ = false;
  lastCommands_.clear();
  skippedAttempts_.clear();
  lastErrorOutput_.clear();
  if (!fileExists(videoPath) && !fileExists(audioPath)) return kNoInput;
  if (fileExists(outputPath)) return kOutputExists;
  // A null config is replaced by default settings rather than rejected.
  const Mp4RepairConfig settings = config ? *config : Mp4RepairConfig{};
  metadataArguments_ = TrackMetadataArguments(settings, fileExists(audioPath), fileExists(telemetryPath_));
  return runAttempts(existingFiles(videoPath, audioPath), settings, outputPath, duration,
                     [this](const std::vector<std::string>& arguments, const std::string& command) {
                       return run(arguments, command);
                     });
}

// The shared setup for the pipe and URL overloads. Unlike the file overload, it trusts the
// caller's hasAudio and never checks that input exists on disk.
int Mp4Encoder::prepareOneInput(const std::string& input, bool hasAudio, const std::shared_ptr<Mp4RepairConfig>& config,
                                const std::string& outputPath, Mp4RepairConfig* settings, Inputs* inputs) {
  stopped_ = false;
  lastCommands_.clear();
  skippedAttempts_.clear();
  lastErrorOutput_.clear();
  if (input.empty()) return kNoInput;
  if (fileExists(outputPath)) return kOutputExists;
  *settings = config ? *config : Mp4RepairConfig{};
  inputs->paths.assign(1, input);
  inputs->hasAudio = hasAudio;
  metadataArguments_ = TrackMetadataArguments(*settings, hasAudio, fileExists(telemetryPath_));
  return kSuccess;
}

int Mp4Encoder::encode(const Feed& feed, bool hasAudio, std::shared_ptr<Mp4RepairConfig> config,
                       const std::string& outputPath, double duration) {
  Mp4RepairConfig settings;
  Inputs inputs;
  // A null feed turns into an empty input, so prepareOneInput returns kNoInput before any pipe is
  // made.
  if (const int status = prepareOneInput(feed ? kPipeInput : "", hasAudio, config, outputPath, &settings, &inputs))
    return status;
  const auto pipedRun = [&](const std::vector<std::string>& arguments, const std::string& command) {
    int ends[2] = {-1, -1};
    // When the pipe cannot be made, the command is still logged so the report shows what would
    // have run.
    if (pipe2(ends, O_CLOEXEC) != 0) return lastCommands_.push_back(command), static_cast<int>(kNotStarted);
    fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only costs speed
    int fed = -1;
    std::thread feeder;
    try {
      // writeEnd is captured by value: the feeder alone owns and closes it, which gives ffmpeg end
      // of input once the feed returns.
      feeder = std::thread([&fed, &feed, writeEnd = ends[1]] {
        PipeSignalGuard quietPipe;
        fed = feed(writeEnd);
        ::close(writeEnd);
      });
    } catch (const std::exception&) {
      closeIfOpen(ends[0]);
      closeIfOpen(ends[1]);
      lastCommands_.push_back(command);
      return static_cast<int>(kStartException);
    }
    // The child's end is closed by run() whatever happens, so the feeder
    // always learns when there is no reader (any more).
    int status = run(arguments, command, ends[0]);
    // Joined only after run returns. run has closed the read end by then, so a feeder still
    // writing fails and returns instead of blocking.
    feeder.join();
    // ffmpeg ends its reading early only for a clip of a given length; a
    // whole save that ffmpeg took as complete although the stream was not
    // fully written would pass off a fragment.
    const bool fedEnough = fed == 0 || (fed == kReaderGone && duration > 0);
    if (status == kSuccess && !fedEnough) status = kFeedFailed;
    return status;
  };
  return runAttempts(inputs, settings, outputPath, duration, pipedRun);
}

int Mp4Encoder::encode(const std::string& input, bool hasAudio, std::shared_ptr<Mp4RepairConfig> config,
                       const std::string& outputPath, double duration, const std::function<void()>& watch) {
  Mp4RepairConfig settings;
  Inputs inputs;
  if (const int status = prepareOneInput(input, hasAudio, config, outputPath, &settings, &inputs)) return status;
  // The watcher locks mutex for the whole loop. wait_for releases it while sleeping, which is the
  // only time the main thread can set running to false.
  const auto watchedRun = [&](const std::vector<std::string>& arguments, const std::string& command) {
    std::mutex mutex;
    std::condition_variable wake;
    bool running = true;
    std::thread watcher;
    try {
      watcher = std::thread([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (running) {
          {
            // Also holds a child that started after the pause.
            std::lock_guard<std::mutex> hold(pauseMutex_);
            if (paused_) util::HoldChildrenOf(this, true);
          }
          if (watch) watch();
          // Wakes at least every 100 ms, or at once when running turns false. The predicate keeps
          // a spurious wakeup from ending the wait early.
          wake.wait_for(lock, std::chrono::milliseconds(100), [&running] { return !running; });
        }
      });
    } catch (const std::exception&) {
      lastCommands_.push_back(command);
      return static_cast<int>(kStartException);
    }
    // Runs while the watcher is polling, so a pause issued during the run re-holds the child on
    // the watcher's next pass.
    const int status = run(arguments, command);
    {
      std::lock_guard<std::mutex> lock(mutex);
      running = false;
    }
    wake.notify_all();
    watcher.join();
    return status;
  };
  return runAttempts(inputs, settings, outputPath, duration, watchedRun);
}

// Returns kNotStarted when every attempt was skipped for a missing encoder, and the skipped
// commands are left in skippedAttempts_.
int Mp4Encoder::runAttempts(
    const Inputs& inputs, const Mp4RepairConfig& settings, const std::string& outputPath, double duration,
    const std::function<int(const std::vector<std::string>&, const std::string&)>& startRun) {
  int status = kNotStarted;
  for (int type : {kFirstAttempt, kCopyVideo}) {
    const std::vector<Piece> pieces = buildPieces(inputs, settings.frameRate, outputPath, settings.videoType,
                                                  settings.audioType, duration, type);
    std::vector<std::string> arguments;
    std::string command;
    for (const Piece& piece : pieces) {
      arguments.insert(arguments.end(), piece.tokens.begin(), piece.tokens.end());
      command += piece.text;
    }
    if (const std::string missing = missingEncoder(arguments); !missing.empty()) {
      skippedAttempts_.push_back("this ffmpeg has no " + missing + " encoder: " + command);
      continue;
    }
    status = startRun(arguments, command);
    // A stop also ends the loop, so the fallback never runs after a stop.
    if (status == kSuccess || stopped_) break;
    // A failed run may have left a partial file under the name.
    ::unlink(outputPath.c_str());
  }
  // If a stop arrived while the child was already finishing, the run is reported as not started
  // and its output is removed below.
  if (stopped_ && status == kSuccess) status = kNotStarted;
  // The output did not exist before: whatever a failed run left is partial.
  if (status != kSuccess) ::unlink(outputPath.c_str());
  return status;
}

std::string Mp4Encoder::missingEncoder(const std::vector<std::string>& arguments) const {
  const std::vector<std::string> wanted = encodersAskedFor(arguments);
  if (wanted.empty()) return {};
  const std::optional<std::set<std::string>> offered = EncodersOf(ffmpegBinary_);
  // If the encoder list cannot be read, nothing counts as missing, and the attempt runs and fails
  // on its own if the encoder really is absent.
  if (!offered) return {};
  for (const std::string& name : wanted)
    if (offered->count(name) == 0) return name;
  return {};
}

// Swapping with empty temporaries gives the memory back, which clear() alone may not do.
void Mp4Encoder::clearReports() {
  std::vector<std::string>().swap(lastCommands_);
  std::vector<std::string>().swap(skippedAttempts_);
  std::string().swap(lastErrorOutput_);
}

// Sets stopped_ before signalling, so runAttempts sees it as soon as the killed run returns and
// skips the fallback.
void Mp4Encoder::stop() {
  stopped_ = true;
  {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    paused_ = false;
  }
  // SIGTERM to the child's group, as a terminal's stop would send; other
  // repairs' children run on.
  util::StopChildrenOf(this, SIGTERM);
  // A held child takes the signal only once it runs again.
  util::HoldChildrenOf(this, false);
}

// Only children already running are held here. A run started later is held by the watchedRun
// thread when it sees paused_; other overloads have no such thread.
void Mp4Encoder::pause() {
  std::lock_guard<std::mutex> lock(pauseMutex_);
  paused_ = true;
  util::HoldChildrenOf(this, true);
}

void Mp4Encoder::resume() {
  std::lock_guard<std::mutex> lock(pauseMutex_);
  paused_ = false;
  util::HoldChildrenOf(this, false);
}

}  // namespace media::mp4
