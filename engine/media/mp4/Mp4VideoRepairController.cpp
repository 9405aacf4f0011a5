#include "mp4/Mp4VideoRepairController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "BigEndian.h"
#include "InputFile.h"
#include "KQPath.h"
#include "PublishFile.h"
#include "RangeProgressHandler.h"
#include "mp4/AacTimeline.h"
#include "mp4/Mp4FrameDurations.h"
#include "mp4/Mp4ResultTrackDetails.h"
#include "mp4/ParameterSetIds.h"
#include "mp4/PcmTimeline.h"
#include "mp4/RepairedStreamFeed.h"
#include "mp4/ResultFrameCounts.h"
#include "mp4/TelemetryTrackExport.h"

namespace media::mp4 {

namespace {

void removeIfPresent(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

bool writeNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// ffmpeg copies from the first frame a decoder can start at; the sound
// (AAC, one frame per sample) whole.
bool resultHoldsEveryFrame(const std::string& path, const std::vector<IndexedTrack>& tracks) {
  int64_t video = 0;
  int64_t audio = 0;
  if (!CountResultFrames(path, &video, &audio)) return false;
  const IndexedTrack& picture = tracks.front();
  const int64_t skipped = picture.allSync ? 0 : picture.syncSamples.empty() ? -1 : picture.syncSamples.front() - 1;
  if (skipped >= 0 && video != static_cast<int64_t>(picture.sizes.size()) - skipped) return false;
  if (tracks.size() > 1 && tracks[1].constantSampleSize == 0 && audio != static_cast<int64_t>(tracks[1].sizes.size()))
    return false;
  return true;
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
// (ISO/IEC 14496-15) tile it exactly, or a ProRes frame's size is all there.
bool Mp4VideoRepairController::lastFrameIsWhole(const FrameInfo& frame) const {
  const bool prores = config_->videoType == VideoCodec::kProRes;  // its first 4 bytes: its size
  const int lengthSize = prores ? 4 : VideoLengthSize(*config_);
  if (lengthSize == 0) return true;
  util::InputFile file;
  std::vector<uint8_t> bytes(frame.size);
  if (!file.open(damagedPath_) || !file.readExactly(static_cast<int64_t>(frame.offset), bytes.data(), bytes.size()))
    return false;
  if (prores) return bytes.size() >= 4 && util::ReadBe32(bytes.data()) == bytes.size();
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

std::vector<AudioPiece> Mp4VideoRepairController::soundToSave(const std::vector<FrameInfo>& videoFrames,
                                                               const std::vector<int64_t>& decodeSlots,
                                                               bool startLost) const {
  // The picture plays until its last frame's slot (gaps it kept count).
  const size_t limit = decodeSlots.empty() || decodeSlots.back() < 0
                           ? videoFrames.size()
                           : std::max(videoFrames.size(), static_cast<size_t>(decodeSlots.back()) + 1);
  const Mp4RepairConfig& config = *config_;
  const bool framed = config.audioType == AudioCodec::kAac || IsCodedSound(config.audioType);
  if (!framed && config.audioType != AudioCodec::kPcm) return {};
  // Audio written after the last surviving video frame would play on
  // after the picture ends: keep the audio that plays with the video.
  std::vector<FrameInfo> audioFrames = wholeFrames(separator_->getAudioFrames());
  // Behind a gap the sound goes where the picture around it plays.
  if (framed) {
    std::vector<AudioPiece> pieces = AlignAacToVideo(config, videoFrames, decodeSlots, audioFrames, startLost);
    TrimAacToVideo(config, limit, &pieces);
    return pieces;
  }
  audioFrames = AlignPcmToVideo(config, videoFrames, audioFrames, damagedSize_, decodeSlots);
  TrimAudioToVideo(config, limit, &audioFrames);
  return BackToBack(config, audioFrames);
}

bool Mp4VideoRepairController::saveRepairedFileTo(const std::string& outputPath, double seconds) {
  carryNotes_.clear();
  saveNotes_.clear();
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
  // A clip reads only the frames it shows.
  const std::vector<FrameInfo> savedFrames(videoFrames.begin(), videoFrames.begin() + limit);

  kq::RangeProgressHandler handler([this](int percent) { onProgress(percent); }, 0, 90);
  if (seconds != 0) handler.setRange(99, 100);
  // A second ffmpeg run reads the stream again from its start; the bar
  // stays where the first one left it until the second catches up.
  int reached = 0;
  extractor_->setProgressCallback([&handler, &reached](int percent) {
    if (percent < reached) return;
    reached = percent;
    handler.onProgress(percent);
  });

  const auto preparationStart = std::chrono::steady_clock::now();
  extractionMs_ = muxMs_ = 0;
  RepairedStreamFeed feed(config, *extractor_, damagedPath_);
  int result = -1;
  if (!feed.prepareVideo(savedFrames, stopRequested_)) {
    lastErrorMessage_ = stopRequested_ ? "Save stopped." : "Error: the damaged file could not be read.";
  } else {
    feed.setAudio(soundToSave(savedFrames, feed.decodeSlots(), feed.startLost()));
    const auto muxStart = std::chrono::steady_clock::now();
    extractionMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(muxStart - preparationStart).count();
    // The frames go from the damaged file through a pipe into ffmpeg as it
    // writes the result: one pass, nothing staged beside the output.
    int fed = Mp4FrameExtractor::kDone;
    const auto writeStream = [&feed, &fed](int fd) {
      fed = feed.writeTo(fd);
      if (fed == Mp4FrameExtractor::kDone) return 0;
      return feed.readerWentAway() ? Mp4Encoder::kReaderGone : 2;
    };
    // GoPro telemetry goes beside the stream as a small file of its own:
    // the timestamped stream cannot carry a gpmd track.
    std::string telemetryStream;
    if (!config.telemetryEntry.empty() && !separator_->getTelemetryFrames().empty()) {
      telemetryStream = streamFileIn(parentFolder(outputPath), "mov");
      // Without it the picture and sound are still saved.
      if (ExportTelemetryTrack(damagedPath_, wholeFrames(separator_->getTelemetryFrames()), videoFrames, limit, config,
                               telemetryStream) != 0)
        removeIfPresent(telemetryStream);
    }
    encoder_->setTelemetryStream(telemetryStream);
    result = saveInPlace(feed, outputPath, seconds, handler);
    if (result != 0 && !stopRequested_) {
      if (result == kNotInPlace) {
        saveNotes_.push_back("the frames cannot be indexed where they lie; they go through a pipe");
      } else {
        saveNotes_.push_back("reading the frames in place failed (" + std::to_string(result) +
                             "); they go through a pipe instead");
        for (const std::string& command : encoder_->lastCommands()) saveNotes_.push_back("in place: " + command);
        ::unlink(outputPath.c_str());
      }
      if (feed.hasAudio() && !feed.pipeCarriesSound())
        saveNotes_.push_back("the sound's codec cannot go through the pipe; the picture is saved without it");
      result = encoder_->encode(writeStream, feed.pipeCarriesSound(), config_, outputPath, seconds);
    }
    encoder_->setTelemetryStream("");
    removeIfPresent(telemetryStream);
    pendingStreams_.clear();
    // What the muxer cannot be told goes into the result it has just written.
    if (result == 0 && !stopRequested_ && !CarrySampleTrackDetails(outputPath, config, &carryNotes_))
      lastErrorMessage_ = "The sample's display matrix and track details could not be carried over.";
    muxMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - muxStart).count();
    if (stopRequested_ || extractor_->wasStopped()) {
      lastErrorMessage_ = "Save stopped.";
      if (result == 0) ::unlink(outputPath.c_str());
      result = -1;
    } else if (result == Mp4Encoder::kFeedFailed) {
      lastErrorMessage_ = std::string(config.videoType == VideoCodec::kHevc ? "Extract hevc frames failed, code "
                                                                          : "Extract h264 frames failed, code ") +
                          std::to_string(fed);
    } else if (result != 0) {
      lastErrorMessage_ = "Error: encode result file failed, code " + std::to_string(result);
    }
  }
  // The progress entry above points at this frame's handler.
  extractor_->setProgressCallback([](int) {});
  if (progressCallback_) progressCallback_(100);
  return result == 0;
}

int Mp4VideoRepairController::saveInPlace(const RepairedStreamFeed& feed, const std::string& outputPath,
                                          double seconds, kq::RangeProgressHandler& handler) {
  // ffmpeg reads "head|damaged file" through its concat protocol: the head
  // is a small MP4 whose index points at the frames where they lie, so they
  // are read once and go straight into the result, as a remux would.
  const std::vector<IndexedTrack> tracks = feed.indexedTracks();
  std::error_code damagedError;
  std::error_code folderError;
  const std::string damaged = std::filesystem::absolute(damagedPath_, damagedError).string();
  const std::string folder = std::filesystem::absolute(parentFolder(outputPath), folderError).string();
  if (tracks.empty() || damagedError || folderError || damaged.find('|') != std::string::npos ||
      folder.find('|') != std::string::npos)
    return kNotInPlace;
  const std::vector<uint8_t> head =
      BuildIndexedHead(tracks, damagedSize_, config_->audioType == AudioCodec::kPcm);
  if (head.empty()) return kNotInPlace;
  const std::string headPath = streamFileIn(folder, "mp4");
  if (!writeNewFile(headPath, head)) {
    removeIfPresent(headPath);
    return kNotInPlace;
  }
  uint64_t expected = 0;
  for (const IndexedTrack& track : tracks)
    for (uint32_t size : track.sizes) expected += size;
  // The result grows as ffmpeg copies: its size tells how far it is. A
  // second run starts it over; the bar waits until it catches up.
  int reached = 0;
  const auto watch = [&outputPath, &handler, &reached, expected] {
    struct stat info {};
    if (expected == 0 || ::stat(outputPath.c_str(), &info) != 0) return;
    const auto percent =
        static_cast<int>(std::min<uint64_t>(99, static_cast<uint64_t>(info.st_size) * 100 / expected));
    if (percent <= reached) return;
    reached = percent;
    handler.onProgress(percent);
  };
  int result = encoder_->encode("concat:" + headPath + "|" + damaged, feed.hasAudio(), config_, outputPath, seconds,
                                watch);
  removeIfPresent(headPath);
  if (result == 0 && seconds == 0 && !resultHoldsEveryFrame(outputPath, tracks)) result = kFramesMissing;
  if (result == 0) handler.onProgress(100);
  return result;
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
  encoder_->pause();
}

void Mp4VideoRepairController::resume() {
  separator_->resume();
  extractor_->resume();
  encoder_->resume();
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
