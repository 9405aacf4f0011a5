// Muxes the extracted elementary streams into the repaired file with the
// ffmpeg program: a first attempt, then a plainer one when it fails. An
// attempt that asks for an encoder the program lacks is skipped and noted. The
// command text is what gets logged; the child itself always runs from an
// argument vector, never through a shell.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

class Mp4Encoder {
 public:
  enum VideoEncodeType : int {
    kCopyVideo = 0,     // fallback: the video stream is copied
    kFirstAttempt = 1,  // H.264 re-encoded, H.265 copied with an hvc1 tag
  };
  enum Status : int {
    kSuccess = 0,
    kNotStarted = -1,     // the child could not be started
    kStartException = 4,  // starting the child threw
    kNoInput = 5,         // neither stream file exists
    kOutputExists = 6,    // the output path is taken; it is never overwritten
    kFeedFailed = 7,      // the piped stream could not be written whole
  };

  // Writes one complete stream of both tracks into fd, the pipe the child
  // reads as kPipeInput; called once per run. Returns 0 when all was
  // written, kReaderGone when the child closed the pipe first, anything else
  // for a failure of its own (the damaged file could not be read).
  using Feed = std::function<int(int fd)>;
  static constexpr int kReaderGone = 1;
  static constexpr const char* kPipeInput = "pipe:3";

  void setFFMPEGBinary(const std::string& path) { ffmpegBinary_ = path; }
  // A file holding the camera's telemetry as a data track (empty: none),
  // muxed beside the video and sound when it exists.
  void setTelemetryStream(const std::string& path) { telemetryPath_ = path; }

  // The command as one line, each path between double quotes: for the log.
  std::string getCommand(const std::string& videoPath, const std::string& audioPath, double frameRate,
                         const std::string& outputPath, VideoCodec videoCodec, AudioCodec audioCodec, double duration,
                         int encodeType) const;
  // The same command as the argument vector that actually runs (program first).
  std::vector<std::string> getArguments(const std::string& videoPath, const std::string& audioPath, double frameRate,
                                        const std::string& outputPath, VideoCodec videoCodec, AudioCodec audioCodec,
                                        double duration, int encodeType) const;

  // 0 when the output was written; otherwise a Status or the exit code (or
  // the signal number) of the last run. A failed or stopped run leaves no
  // output file behind.
  int encode(const std::string& videoPath, const std::string& audioPath, std::shared_ptr<Mp4RepairConfig> config,
             const std::string& outputPath, double duration);
  // The same runs with one piped input that carries the video and, when
  // hasAudio, the sound: nothing is staged on disk.
  int encode(const Feed& feed, bool hasAudio, std::shared_ptr<Mp4RepairConfig> config, const std::string& outputPath,
             double duration);
  // The same runs reading one input that ffmpeg opens itself (a file, or a
  // "concat:" list of files) and that carries the video and, when hasAudio,
  // the sound. watch, when set, is called about ten times a second while a
  // run lasts, from a thread of the encoder's.
  int encode(const std::string& input, bool hasAudio, std::shared_ptr<Mp4RepairConfig> config,
             const std::string& outputPath, double duration, const std::function<void()>& watch);
  // Ends the running child, if any, and skips the fallback run.
  void stop();
  // Holds the running child where it is (and any run started meanwhile),
  // and lets it go on.
  void pause();
  void resume();

  // The commands of the last encode, in run order, and the end of the last
  // run's error output.
  const std::vector<std::string>& lastCommands() const { return lastCommands_; }
  const std::string& lastErrorOutput() const { return lastErrorOutput_; }
  // The attempts of the last encode that were not started because they ask
  // for an encoder this ffmpeg lacks: why, and the command.
  const std::vector<std::string>& skippedAttempts() const { return skippedAttempts_; }
  // Lets go of both once they are logged: a long session keeps one encoder
  // per repaired file.
  void clearReports();

 private:
  struct Piece {
    std::string text;                 // as it appears in the command line
    std::vector<std::string> tokens;  // as it goes into the argument vector
  };
  // The inputs in order, and whether sound is among them.
  struct Inputs {
    std::vector<std::string> paths;
    bool hasAudio = false;
  };
  static Inputs existingFiles(const std::string& videoPath, const std::string& audioPath);
  // Resets the reports and sets up runs that read one input (a pipe or a
  // URL); kSuccess when they may start, else why not.
  int prepareOneInput(const std::string& input, bool hasAudio, const std::shared_ptr<Mp4RepairConfig>& config,
                      const std::string& outputPath, Mp4RepairConfig* settings, Inputs* inputs);
  std::vector<Piece> buildPieces(const Inputs& inputs, double frameRate, const std::string& outputPath,
                                 VideoCodec videoCodec, AudioCodec audioCodec, double duration, int encodeType) const;
  // Both attempts, each started by startRun (which returns the status of one run).
  int runAttempts(const Inputs& inputs, const Mp4RepairConfig& settings, const std::string& outputPath,
                  double duration, const std::function<int(const std::vector<std::string>&, const std::string&)>& startRun);
  // The first encoder the arguments ask for that the program is known to
  // lack; empty when none is (or the program would not say).
  std::string missingEncoder(const std::vector<std::string>& arguments) const;
  // inputFd (closed here in every case) becomes the child's descriptor 3.
  int run(const std::vector<std::string>& arguments, const std::string& command, int inputFd = -1);

  std::string ffmpegBinary_;
  std::string telemetryPath_;
  // The sample's track names and timecode for the output (set by encode()).
  std::vector<std::string> metadataArguments_;
  std::atomic<bool> stopped_{false};
  std::mutex pauseMutex_;  // a hold and a release never cross
  bool paused_ = false;
  std::vector<std::string> lastCommands_;
  std::vector<std::string> skippedAttempts_;
  std::string lastErrorOutput_;
};

}  // namespace media::mp4
