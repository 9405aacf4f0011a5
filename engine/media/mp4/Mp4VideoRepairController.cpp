#include "mp4/Mp4VideoRepairController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "InputFile.h"
#include "KQPath.h"
#include "PublishFile.h"
#include "RangeProgressHandler.h"
#include "mp4/Mp4FrameDurations.h"
#include "mp4/Mp4ResultTrackDetails.h"
#include "mp4/PcmTimeline.h"
#include "mp4/TelemetryTrackExport.h"
#include "mp4/VideoTrackExport.h"

namespace media::mp4 {

namespace {

void removeIfPresent(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Stream files sit beside the result under private names, registered so that
// an interrupted save leaves none behind.
std::string Mp4VideoRepairController::streamFileIn(const std::string& folder, const char* extension) {
  const std::string path = util::PrivateTemporaryPath(folder, extension);
  pendingStreams_.push_back(std::make_unique<util::PendingFile>(path));
  return path;
}

Mp4VideoRepairController::Mp4VideoRepairController()
    : config_(std::make_shared<Mp4RepairConfig>()),
      inspector_(std::make_shared<Mp4Inspector>()),
      separator_(std::make_shared<Mp4FrameSeparator>()),
      extractor_(std::make_shared<Mp4FrameExtractor>()),
      encoder_(std::make_shared<Mp4Encoder>()) {
  // The separator resets its own flag when a scan starts; this one outlives it.
  separator_->setStopFlag(&stopRequested_);
}

void Mp4VideoRepairController::setConfig(std::shared_ptr<Mp4RepairConfig> config) {
  if (!config) return;
  config_ = std::move(config);
  state_ = kConfigured;
}

bool Mp4VideoRepairController::analyzeSampleFile(const std::string& samplePath) {
  if (stopRequested_) {
    lastErrorMessage_ = "Sample analysis stopped.";
    return false;
  }
  inspector_->setMp4File(samplePath);
  if (!inspector_->parse()) {
    lastErrorMessage_ = "Inspector parse failed.";
    return false;
  }
  // The inspector cannot be interrupted; what it learned after a stop is not kept.
  if (stopRequested_) {
    lastErrorMessage_ = "Sample analysis stopped.";
    return false;
  }
  const Mp4RepairConfig& learned = inspector_->learned();
  if (learned.videoType == VideoCodec::kNone) {
    lastErrorMessage_ = "Unsupported video codec.";
    return false;
  }
  // Into the same object: whoever shares this configuration sees it learned anew.
  *config_ = learned;
  makeConfigInformation();
  state_ = kConfigured;
  return true;
}

bool Mp4VideoRepairController::analyzeCorruptedFile(const std::string& damagedPath) {
  if (state_ == kCreated) return false;
  // No clearing of stopRequested_ here: a stop that came during the sample
  // analysis, or between the two, holds for this stage too.
  if (stopRequested_) {
    lastErrorMessage_ = "Separator scan stopped. video frames: 0";
    return false;
  }
  separator_->setFile(damagedPath);
  separator_->setConfig(config_);
  separator_->setProgressCallback(progressCallback_);
  const int result = separator_->scan();
  const size_t videoFrames = separator_->getVideoFrames().size();
  // A stopped scan holds only part of the file; saving it would pass a
  // fragment off as the repaired video.
  if (stopRequested_) {
    lastErrorMessage_ = "Separator scan stopped. video frames: " + std::to_string(videoFrames);
    return false;
  }
  if (result != 0 || videoFrames == 0) {
    lastErrorMessage_ =
        "Separator scan failed. code " + std::to_string(result) + " video frames: " + std::to_string(videoFrames);
    return false;
  }
  makeSeparatorInformation();
  struct stat info {};
  damagedPath_ = damagedPath;
  damagedSize_ = stat(damagedPath.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  extractor_->setFile(damagedPath);
  state_ = kSeparated;
  return true;
}

std::vector<FrameInfo> Mp4VideoRepairController::wholeFrames(const std::vector<FrameInfo>& frames) const {
  std::vector<FrameInfo> kept;
  kept.reserve(frames.size());
  for (const FrameInfo& frame : frames)
    if (frame.offset <= damagedSize_ && frame.size <= damagedSize_ - frame.offset) kept.push_back(frame);
  return kept;
}

// A video frame that ends exactly where the file ends may be the cut-off
// start of a longer one: keep it only when its NAL unit length prefixes
// (ISO/IEC 14496-15) tile it exactly.
bool Mp4VideoRepairController::lastFrameIsWhole(const FrameInfo& frame) const {
  const int lengthSize = VideoLengthSize(*config_);
  if (lengthSize == 0) return true;
  util::InputFile file;
  std::vector<uint8_t> bytes(frame.size);
  if (!file.open(damagedPath_) || !file.readExactly(static_cast<int64_t>(frame.offset), bytes.data(), bytes.size()))
    return false;
  size_t at = 0;
  while (at + static_cast<size_t>(lengthSize) <= bytes.size()) {
    uint64_t length = 0;
    for (int i = 0; i < lengthSize; ++i) length = (length << 8) | bytes[at + i];
    at += static_cast<size_t>(lengthSize);
    if (length == 0 || length > bytes.size() - at) return false;
    at += static_cast<size_t>(length);
  }
  return at == bytes.size();
}

bool Mp4VideoRepairController::extractVideo(const std::vector<FrameInfo>& frames, const std::string& folder,
                                            uint32_t limit, std::string* streamPath) {
  const Mp4RepairConfig& config = *config_;
  const bool hevc = config.videoType == VideoCodec::kHevc;
  if (CanExportVideoTrack(config)) {
    // An MP4 stream keeps each frame's display time (B-frames) and spares
    // ffmpeg a parse of the whole video.
    *streamPath = streamFileIn(folder, "mp4");
    const int result = ExportVideoTrack(*extractor_, damagedPath_, frames, limit, config, *streamPath, stopRequested_);
    if (result == 0) return true;
    removeIfPresent(*streamPath);
    if (result != Mp4FrameExtractor::kOutputNotCreated) {
      lastErrorMessage_ =
          std::string(hevc ? "Extract hevc frames failed, code " : "Extract h264 frames failed, code ") +
          std::to_string(result);
      return false;
    }
  }
  // Without a stored record, or when no MP4 stream could be made: a raw one.
  *streamPath = streamFileIn(folder, hevc ? "hevc" : "h264");
  if (hevc) {
    extractor_->setFrameConverter(std::make_shared<HEVCBitstreamConverter>(config.hevcConfig));
  } else {
    extractor_->setFrameConverter(std::make_shared<AvcFrameToAnnexBConverter>(config.avcConfig));
  }
  const int result = extractor_->extract(frames, *streamPath, limit);
  if (result == 0) return true;
  lastErrorMessage_ = std::string(hevc ? "Extract hevc frames failed, code " : "Extract h264 frames failed, code ") +
                      std::to_string(result);
  return false;
}

void Mp4VideoRepairController::extractAudio(const std::vector<FrameInfo>& frames, const std::string& streamPath) {
  const Mp4RepairConfig& config = *config_;
  const bool pcm = config.audioType == AudioCodec::kPcm;
  if (pcm) {
    extractor_->setFrameConverter(std::make_shared<WavFrameConverter>(config.wavConfig));
  } else {
    extractor_->setFrameConverter(std::make_shared<AACFrameConverter>(config.aacConfig ? *config.aacConfig : AAC{}));
  }
  const int result = extractor_->extract(frames, streamPath, 0);
  if (result != 0)
    lastErrorMessage_ = std::string(pcm ? "Extract pcm frames failed, code " : "Extract aac frames failed, code ") +
                        std::to_string(result);
}

bool Mp4VideoRepairController::saveRepairedFileTo(const std::string& outputPath, double seconds) {
  if (state_ < kSeparated) return false;
  const Mp4RepairConfig& config = *config_;
  std::vector<FrameInfo> videoFrames = wholeFrames(separator_->getVideoFrames());
  if (!videoFrames.empty() && videoFrames.back().offset + videoFrames.back().size == damagedSize_ &&
      !lastFrameIsWhole(videoFrames.back()))
    videoFrames.pop_back();
  if (videoFrames.empty()) {
    lastErrorMessage_ = "No whole video frame to save.";
    return false;
  }
  uint32_t limit = static_cast<uint32_t>(videoFrames.size());
  if (seconds > 0) {
    const double frames = std::ceil(config.frameRate) * seconds;
    if (frames >= 0 && frames < static_cast<double>(limit)) limit = static_cast<uint32_t>(frames);
  }

  kq::RangeProgressHandler handler([this](int percent) { onProgress(percent); }, 0, 80);
  if (seconds != 0) handler.setRange(99, 100);
  extractor_->setProgressCallback([&handler](int percent) { handler.onProgress(percent); });

  const auto extractionStart = std::chrono::steady_clock::now();
  extractionMs_ = muxMs_ = 0;
  const std::string folder = parentFolder(outputPath);
  std::string videoStream;
  std::string audioStream;
  std::string telemetryStream;
  auto cleanUp = [&] {
    removeIfPresent(videoStream);
    removeIfPresent(audioStream);
    removeIfPresent(telemetryStream);
    encoder_->setTelemetryStream("");
  };
  const bool hasVideo = config.videoType == VideoCodec::kAvc || config.videoType == VideoCodec::kHevc;
  if (hasVideo) {
    if (!extractVideo(videoFrames, folder, limit, &videoStream)) {
      cleanUp();
      pendingStreams_.clear();
      return false;
    }
  }
  if (seconds == 0) handler.setRange(80, 90);
  if (!stopRequested_ && (config.audioType == AudioCodec::kAac || config.audioType == AudioCodec::kPcm)) {
    audioStream = streamFileIn(folder, config.audioType == AudioCodec::kPcm ? "wav" : "aac");
    // Audio written after the last surviving video frame would play on
    // after the picture ends: keep the audio that plays with the video.
    std::vector<FrameInfo> audioFrames = wholeFrames(separator_->getAudioFrames());
    // Behind a gap the sound goes where the picture around it plays.
    if (hasVideo && config.audioType == AudioCodec::kPcm)
      audioFrames = AlignPcmToVideo(config, videoFrames, audioFrames, damagedSize_);
    if (hasVideo) TrimAudioToVideo(config, limit, &audioFrames);
    extractAudio(audioFrames, audioStream);
  }

  if (!stopRequested_ && !config.telemetryEntry.empty() && !separator_->getTelemetryFrames().empty()) {
    telemetryStream = streamFileIn(folder, "mov");
    // Without it the picture and sound are still saved.
    if (ExportTelemetryTrack(damagedPath_, wholeFrames(separator_->getTelemetryFrames()), videoFrames, limit, config,
                             telemetryStream) != 0)
      removeIfPresent(telemetryStream);
  }
  encoder_->setTelemetryStream(telemetryStream);

  const auto muxStart = std::chrono::steady_clock::now();
  extractionMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(muxStart - extractionStart).count();
  int result = -1;
  if (stopRequested_) {
    lastErrorMessage_ = "Save stopped.";
  } else {
    result = encoder_->encode(videoStream, audioStream, config_, outputPath, seconds);
    // What the muxer cannot be told goes into the result it has just written.
    if (result == 0 && !CarrySampleTrackDetails(outputPath, config, nullptr))
      lastErrorMessage_ = "The sample's display matrix and track details could not be carried over.";
    muxMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - muxStart).count();
    if (result != 0) lastErrorMessage_ = "Error: encode result file failed, code " + std::to_string(result);
  }
  cleanUp();
  pendingStreams_.clear();
  // The progress entry above points at this frame's handler.
  extractor_->setProgressCallback([](int) {});
  if (progressCallback_) progressCallback_(100);
  return result == 0;
}

bool Mp4VideoRepairController::saveRepairedTempFile(std::string* path, double seconds) {
  if (!path) return false;
  const std::string name = std::filesystem::temp_directory_path().string() + "/" + KQPath::generate_uuid();
  if (!saveRepairedFileTo(name, seconds)) return false;
  *path = name;
  return true;
}

int Mp4VideoRepairController::saveRepairedFrames(const std::string& path) const {
  // A new file only: a list never replaces what is there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::FILE* file = fdopen(fd, "w");
  if (!file) {
    ::close(fd);
    return -1;
  }
  for (const FrameInfo& frame : separator_->getVideoFrames())
    std::fprintf(file, "V,%llu,%u\n", static_cast<unsigned long long>(frame.offset), frame.size);
  for (const FrameInfo& frame : separator_->getAudioFrames())
    std::fprintf(file, "A,%llu,%u\n", static_cast<unsigned long long>(frame.offset), frame.size);
  return std::fclose(file) == 0 ? 0 : -1;
}

void Mp4VideoRepairController::onProgress(int percent) const {
  if (progressCallback_) progressCallback_(percent);
}

void Mp4VideoRepairController::pause() {
  separator_->pause();
  extractor_->pause();
}

void Mp4VideoRepairController::resume() {
  separator_->resume();
  extractor_->resume();
}

void Mp4VideoRepairController::startOperation() {
  stopRequested_ = false;
}

// Every stage is told, whatever the state: the state changes on the worker
// thread and may be about to move on (a second scan runs in the separated
// state), and a stage left paused would hold the next one.
void Mp4VideoRepairController::stop() {
  stopRequested_ = true;
  separator_->stop();
  extractor_->stop();
  encoder_->stop();
}

}  // namespace media::mp4
