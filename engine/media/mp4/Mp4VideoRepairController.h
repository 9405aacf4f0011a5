// The spine of the MP4/MOV advanced repair for one damaged file: learn a
// configuration from a healthy sample (or take one learned before), scan the
// damaged file for frames that fit it, then extract, convert and mux them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PendingFiles.h"
#include "RangeProgressHandler.h"
#include "mp4/Mp4Encoder.h"
#include "mp4/Mp4FrameExtractor.h"
#include "mp4/Mp4FrameSeparator.h"
#include "mp4/Mp4Inspector.h"
#include "mp4/Mp4RepairConfig.h"
#include "mp4/RepairedStreamFeed.h"

namespace media::mp4 {

// Each byte as two upper-case hexadecimal digits, no separators.
std::string formatHexString(const std::vector<uint8_t>& bytes);
std::string formatHexString(const uint8_t* bytes, size_t length);

class Mp4VideoRepairController {
 public:
  using ProgressCallback = std::function<void(int)>;
  enum State : int32_t { kCreated = 0, kConfigured = 1, kSeparated = 2 };

  Mp4VideoRepairController();
  Mp4VideoRepairController(const Mp4VideoRepairController&) = delete;
  Mp4VideoRepairController& operator=(const Mp4VideoRepairController&) = delete;

  void setProgressCallback(ProgressCallback callback) { progressCallback_ = std::move(callback); }
  void setSkippedRegionCallback(Mp4FrameSeparator::SkippedRegionCallback callback) {
    separator_->setSkippedRegionCallback(std::move(callback));
  }
  void setFFMPEGBinary(const std::string& path) { encoder_->setFFMPEGBinary(path); }
  std::shared_ptr<Mp4RepairConfig> getConfig() const { return config_; }
  void setConfig(std::shared_ptr<Mp4RepairConfig> config);

  bool analyzeSampleFile(const std::string& samplePath);
  void makeConfigInformation();
  bool analyzeCorruptedFile(const std::string& damagedPath);
  void makeSeparatorInformation();
  // seconds 0 writes the whole file, a positive value a clip of that length.
  bool saveRepairedFileTo(const std::string& outputPath, double seconds);
  bool saveRepairedTempFile(std::string* path, double seconds);
  int saveRepairedFrames(const std::string& path) const;

  void onProgress(int percent) const;
  // Clears a stop left from an earlier operation; called once when a repair
  // or a save starts, never between its stages.
  void startOperation();
  void pause();
  void resume();
  void stop();

  int32_t state() const { return state_; }
  const std::vector<std::string>& getInfoMessages() const { return infoMessages_; }
  // What the last save could not carry over from the sample into the result
  // (a display matrix, a timecode, a telemetry description), one line each.
  const std::vector<std::string>& lastCarryNotes() const { return carryNotes_; }
  // How the last save went where it had to take another way, one line each.
  const std::vector<std::string>& lastSaveNotes() const { return saveNotes_; }
  // After the owner has logged them: what a stage reported is not kept for
  // the rest of the session, only what a later save needs.
  void releaseInfoMessages() { std::vector<std::string>().swap(infoMessages_); }
  void releaseEncoderReports() { encoder_->clearReports(); }
  std::string getLastErrorMessage() const { return lastErrorMessage_; }
  const Mp4FrameSeparator& separator() const { return *separator_; }
  const Mp4Encoder& encoder() const { return *encoder_; }
  // Wall time of the last save's two halves (working out the times, then
  // the piped mux), for the stage log.
  long long lastExtractionMilliseconds() const { return extractionMs_; }
  long long lastMuxMilliseconds() const { return muxMs_; }

 private:
  // The sound that plays with the saved videoFrames, placed on the
  // picture's timeline (decodeSlots, startLost: see RepairedStreamFeed).
  std::vector<AudioPiece> soundToSave(const std::vector<FrameInfo>& videoFrames,
                                      const std::vector<int64_t>& decodeSlots, bool startLost) const;
  // The frames wholly inside the damaged file: a frame cut off by the
  // damage would only decode as garbage.
  std::vector<FrameInfo> wholeFrames(const std::vector<FrameInfo>& frames) const;
  bool lastFrameIsWhole(const FrameInfo& frame) const;
  std::string streamFileIn(const std::string& folder, const char* extension);
  // Saves with ffmpeg reading the frames where they lie in the damaged file
  // (see IndexedHead.h): 0 on success, kNotInPlace when the frames cannot be
  // read that way, else why it failed.
  static constexpr int kNotInPlace = -100;
  static constexpr int kFramesMissing = -101;  // ffmpeg left frames out
  int saveInPlace(const RepairedStreamFeed& feed, const std::string& outputPath, double seconds,
                  kq::RangeProgressHandler& handler);

  std::vector<std::string> infoMessages_;
  std::vector<std::string> carryNotes_;
  std::vector<std::string> saveNotes_;
  std::string lastErrorMessage_;
  ProgressCallback progressCallback_;
  std::atomic<int32_t> state_{kCreated};
  // Set by stop(), cleared by startOperation() when a repair or a save starts: a
  // stopped repair ends at its next stage or step, a stopped save skips its
  // remaining steps and leaves no output behind.
  std::atomic<bool> stopRequested_{false};
  std::string damagedPath_;
  uint64_t damagedSize_ = 0;
  std::shared_ptr<Mp4RepairConfig> config_;
  std::shared_ptr<Mp4Inspector> inspector_;
  std::shared_ptr<Mp4FrameSeparator> separator_;
  std::shared_ptr<Mp4FrameExtractor> extractor_;
  std::shared_ptr<Mp4Encoder> encoder_;
  std::vector<std::unique_ptr<util::PendingFile>> pendingStreams_;
  long long extractionMs_ = 0;
  long long muxMs_ = 0;
};

}  // namespace media::mp4
