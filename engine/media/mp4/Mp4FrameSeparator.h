// Walks a damaged file's media data byte position by byte position and sorts
// what starts at each position: a video access unit, an audio frame, a known
// block of camera metadata, or nothing useful. The yardstick is the
// configuration learned from a healthy sample of the same device.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CountDownLatch.h"
#include "H264Parser.h"
#include "MdatStreamAnalyzer.h"
#include "mp4/AnalysisResult.h"
#include "mp4/FrameInfo.h"
#include "mp4/Mp4RepairConfig.h"
#include "mp4/StreamBuffer.h"

namespace media::mp4 {

// The open PCM run: PCM has no frame structure, so a run reaches from where
// it opened to the next accepted video frame.
struct PcmWalker {
  bool pending = false;
  uint64_t chunkSize = 0;
  uint64_t count = 0;  // runs opened since the last video frame, 0 or 1
  uint64_t startOffset = 0;
};

class Mp4FrameSeparator {
 public:
  using ProgressCallback = std::function<void(int)>;
  // A stretch the scan could not use and stepped over: file offset, length.
  using SkippedRegionCallback = std::function<void(uint64_t, uint64_t)>;

  // What a scan stepped over byte by byte without finding anything it knows.
  struct SkippedData {
    uint64_t bytes = 0;
    uint64_t regions = 0;
  };

  // Window over the damaged file. A walk sees at least half of it ahead, so
  // any frame the size gate can admit (below 8 MiB) is judged whole.
  static constexpr size_t kWindowSize = 16 * 1024 * 1024;
  // The largest frame taken on its structure alone, whatever the sample's
  // sizes: the most a walk always sees whole, with what follows it.
  static constexpr uint64_t kMaxFrameBytes = 8 * 1024 * 1024;
  static constexpr uint64_t kMaxAacMisses = 4096;

  Mp4FrameSeparator();
  explicit Mp4FrameSeparator(std::shared_ptr<Mp4RepairConfig> config);
  Mp4FrameSeparator(const Mp4FrameSeparator&) = delete;
  Mp4FrameSeparator& operator=(const Mp4FrameSeparator&) = delete;

  // A smaller window puts the window's end within reach of small inputs, for
  // tests and fuzzing; frames longer than half of it may then go unseen.
  void setWindowSize(size_t bytes) { windowSize_ = bytes < 64 ? 64 : bytes; }
  // A file with video is scanned in up to `pieces` stretches side by side,
  // each at least minPieceBytes long; the lists come out as from one walk.
  // 1 walks the file in one piece.
  void setParallelScan(unsigned pieces, uint64_t minPieceBytes) {
    scanPieces_ = pieces < 1 ? 1 : pieces;
    minPieceBytes_ = minPieceBytes < 1 ? 1 : minPieceBytes;
  }
  int setFile(const std::string& path);
  int setConfig(std::shared_ptr<Mp4RepairConfig> config);
  void setProgressCallback(ProgressCallback callback) { progressCallback_ = std::move(callback); }
  // Called on the scan's thread once per skipped region, when it ends.
  void setSkippedRegionCallback(SkippedRegionCallback callback) { skippedRegionCallback_ = std::move(callback); }

  // 0 when the scan ran (also when stopped), -2 when the file cannot be opened.
  int scan();
  void pause();
  void resume();
  void stop();
  // An owner's stop flag, read at every step along with the separator's own:
  // scan() sets its own flag again, so a stop that came just before the scan
  // would otherwise be lost. The flag must outlive the separator's scans.
  void setStopFlag(const std::atomic<bool>* flag) { ownerStop_ = flag; }
  bool interrupted() const {
    return !runningFlag_.load(std::memory_order_relaxed) || (ownerStop_ && ownerStop_->load()) ||
           (parent_ && parent_->interrupted());
  }
  void handlePause();
  // The scan's pieces, side by side: defaults for this machine.
  static unsigned DefaultScanPieces();
  static constexpr uint64_t kMinPieceBytes = 64 * 1024 * 1024;

  const std::vector<FrameInfo>& getVideoFrames() const { return videoFrames_; }
  const std::vector<FrameInfo>& getAudioFrames() const { return audioFrames_; }
  // GoPro telemetry samples, in file order; kept only when the sample has a
  // telemetry track.
  const std::vector<FrameInfo>& getTelemetryFrames() const { return telemetryFrames_; }
  // Frames of the sample's other picture track (a still) that the scan stepped over.
  const std::vector<FrameInfo>& otherPictureFrames() const { return otherPictureFrames_; }
  // The unused stretches of the last scan; the scan itself always goes on
  // to the end of the file, past any amount of them.
  const SkippedData& skippedData() const { return skipped_; }
  // How many pieces of the last scan gave frames to its lists: 1 for a walk
  // in one piece, or where the pieces never met.
  size_t piecesJoined() const { return piecesJoined_; }
  // The frame lists, one line per frame, for debugging; the library itself
  // never writes to standard output.
  void printDebugInfo(std::FILE* out) const;
  // Offset of the first "mdat" type code in the file, or -1.
  int64_t findMdat();

  // Skip rules for camera blocks interleaved with the media data; each
  // returns the bytes to skip, 0 for no match. available counts the bytes
  // buffered from p.
  static uint64_t parseMett(const uint8_t* p, uint64_t available);
  static uint64_t parseKkad(const uint8_t* p, uint64_t available);
  static uint64_t ScanGPROBuffer(const uint8_t* p, uint64_t available);
  static uint64_t ScanGPBuffer(const uint8_t* p, uint64_t available);
  // *truncated is set when a DEVC chain runs past the buffered bytes.
  static uint64_t ScanGPMFStream(const uint8_t* p, uint32_t available, bool* truncated = nullptr);
  // Bytes of the whole telemetry sample (its DEVC blocks, one per device,
  // each intact) at p; 0 when none starts there.
  static uint64_t GpmfSampleLength(const uint8_t* p, uint64_t available);

  // Access-unit walks over length-prefixed units (ISO/IEC 14496-15).
  // *ranOut is set when the walk stopped only because the buffered bytes ended.
  AnalysisResult parseAvcStream(const uint8_t* p, uint64_t length, bool* ranOut = nullptr);
  AnalysisResult parseHevcStream(const uint8_t* p, uint64_t length, bool* ranOut = nullptr);
  bool parseSliceHeader(const uint8_t* p, uint64_t length, const H264NALU& nalu, H264SliceHeader* header);

 private:
  struct ScanPieces;  // the pieces of a scan that run side by side
  // Walks from begin to the end of the file, or for a piece of a parallel
  // scan until it meets the next piece; false when the file cannot be read.
  bool walkFrom(uint64_t begin, ScanPieces* pieces, size_t index);
  void scanInPieces(uint64_t begin);
  // The frame just taken at offset, when the pieces from `index` on took it
  // too with nothing behind it that depends on what was learned apart.
  bool meetsNextPiece(ScanPieces& pieces, size_t index, uint64_t offset, uint32_t size);
  bool pauseRequested() const;
  static void notePieceProgress(ScanPieces& pieces, size_t index, uint64_t offset);
  static uint64_t piecesProgressOffset(const ScanPieces& pieces);
  void resetForScan();
  bool parseAvc(StreamBuffer& buffer, AnalysisResult* result);
  bool parseHevc(StreamBuffer& buffer, AnalysisResult* result);
  bool hasVideo() const {
    const VideoCodec codec = config_->videoType;
    return codec == VideoCodec::kAvc || codec == VideoCodec::kHevc || codec == VideoCodec::kProRes;
  }
  bool refillForLookahead(StreamBuffer& buffer);
  bool passesSizeGate(const AnalysisResult& result) const;
  // Four-byte unit lengths: the zero bytes at the top of each are part of
  // the proof a frame's structure gives. Shorter ones prove little.
  bool lengthFieldProves() const { return analyzer_.nalLengthSize() == 4; }
  bool passesSizeGate(uint64_t size, bool key, uint64_t learnedIdrMax, uint64_t learnedNonIdrMax) const;
  // True when the gate's verdict on this frame depends on the sizes learned.
  bool gateHangsOnLearning(const AnalysisResult& result) const;
  // Records, at the walk's position, a size learned (verdict false) or a
  // gate verdict that other learned sizes could have turned.
  void noteLearningEvent(uint64_t size, bool key, bool verdict, bool admitted);
  bool chainHoldsFrom(const ScanPieces& pieces, size_t first, uint64_t offset) const;
  bool admitsFrame(StreamBuffer& buffer, const AnalysisResult& result);
  bool unitsAsInSample(const uint8_t* p, uint64_t size) const;
  bool endsAtKnownItem(StreamBuffer& buffer, uint64_t size);
  void learnFrameSize(uint64_t size, bool key);
  // What a step took: nothing, a camera block (a pattern of a few bytes), or
  // a frame, sound, a kept telemetry sample or a box behind the media data.
  enum class Item { kNone, kCameraBlock, kKnown };
  Item takeKnownItem(StreamBuffer& buffer, bool video);
  void endSkippedRegion(uint64_t end);
  uint64_t unusedRun(StreamBuffer& buffer) const;
  bool parseAcc(StreamBuffer& buffer);
  bool startsKnownItem(const uint8_t* p, uint64_t available);
  bool confirmedByNext(StreamBuffer& buffer, uint64_t size);
  bool followedByKnownItem(StreamBuffer& buffer, uint64_t size);
  bool isShortAacFrame(const uint8_t* p, uint64_t size) const;
  bool namesKnownPps(bool hevc, const uint8_t* unit, int64_t claimed, int64_t held) const;
  bool readsAsSound(const uint8_t* p, uint64_t available) const;
  // MP3, AC-3, E-AC-3, Opus and ALAC frames (Mp4FrameSeparatorCodedSound.cpp).
  bool parseCodedSound(StreamBuffer& buffer);
  uint64_t codedSoundFrameAt(const uint8_t* p, uint64_t available, uint64_t offset);
  uint64_t codedSoundLookahead() const;
  std::vector<uint32_t> planCodedRun(const uint8_t* p, uint64_t available);
  bool endsCodedRun(const uint8_t* q, uint64_t rest);
  bool startsConfirmedVideoFrame(const uint8_t* q, uint64_t rest, int depth = 4);
  bool endsWindow(const uint8_t* end) const;
  bool parsePcm(StreamBuffer& buffer);
  bool takeWholePcmChunk(StreamBuffer& buffer);
  bool wholeChunkAt(const uint8_t* p, uint64_t available, int depth = -1, bool confirm = false);
  bool startsVideoFrame(const uint8_t* p, uint64_t available, bool confirm = false);
  bool startsCodedFrame(const uint8_t* p, uint64_t available, AnalysisResult* found);
  // A ProRes frame at p: its size field, 'icpf', and a frame header that
  // gives the sample's picture size. Valid or not, judged on the header.
  AnalysisResult proResFrameAt(const uint8_t* p, uint64_t available) const;
  bool parseProRes(StreamBuffer& buffer, AnalysisResult* result);
  bool firstUnitAsInSample(const uint8_t* unitHeader) const;
  void closePcmRun(uint64_t end);
  uint64_t pcmRunStep(StreamBuffer& buffer) const;
  bool lastChunkAt(const uint8_t* p, uint64_t available) const;
  uint64_t skipTrailingBox(StreamBuffer& buffer);
  bool ofOtherPictureTrack(uint64_t size) const;
  bool startsOtherPictureFrame(const uint8_t* p, uint64_t available) const;
  bool runsIntoIndex(StreamBuffer& buffer, uint64_t size);
  static bool startsBoxBehindMedia(const uint8_t* p, uint64_t available);
  void learnFrameStarts(const Mp4RepairConfig& config);
  // A rule added here needs its leading bytes in unusedRun's tables too.
  uint64_t skipCameraBlock(StreamBuffer& buffer);
  // Records the telemetry sample at the buffer's position; returns the bytes
  // to skip, at least `skip`.
  uint64_t keepTelemetrySample(StreamBuffer& buffer, uint64_t skip);
  void acceptVideoFrame(StreamBuffer& buffer, const AnalysisResult& result);
  void reportProgress(uint64_t offset);
  static void printFrames(std::FILE* out, const char* label, const std::vector<FrameInfo>& frames);

  size_t windowSize_ = kWindowSize;
  unsigned scanPieces_ = DefaultScanPieces();
  uint64_t minPieceBytes_ = kMinPieceBytes;
  size_t piecesJoined_ = 1;
  // The separator whose scan this one is a piece of: its stop and pause hold.
  Mp4FrameSeparator* parent_ = nullptr;
  // What a piece of a parallel scan did that hangs on the frame sizes it
  // learned, in the order it happened: each size learned, and each verdict
  // of the size gate that other learned sizes could have turned.
  struct LearningEvent {
    uint64_t position = 0;  // the walk's offset at the time
    uint64_t size = 0;
    bool key = false;
    bool verdict = false;   // a verdict of the gate, else a size learned
    bool admitted = false;  // the verdict
  };
  bool keepLearningEvents_ = false;
  std::vector<LearningEvent> learningEvents_;
  int lastPercent_ = 0;
  uint64_t nextProgressOffset_ = 0;
  ProgressCallback progressCallback_;
  std::shared_ptr<Mp4RepairConfig> config_;
  MdatStreamAnalyzer analyzer_;
  H264Parser sliceParser_;
  std::atomic<bool> runningFlag_{false};
  const std::atomic<bool>* ownerStop_ = nullptr;
  std::mutex latchMutex_;
  std::shared_ptr<kq::CountDownLatch> pauseLatch_;
  std::atomic<bool> pauseRequested_{false};
  std::string filePath_;
  uint64_t fileSize_ = 0;
  std::vector<FrameInfo> videoFrames_;
  std::vector<FrameInfo> audioFrames_;
  std::vector<FrameInfo> telemetryFrames_;
  std::vector<FrameInfo> otherPictureFrames_;
  uint64_t aacMisses_ = 0;
  bool afterJunk_ = false;  // single-byte steps since the last accepted frame
  PcmWalker pcm_;
  SkippedRegionCallback skippedRegionCallback_;
  SkippedData skipped_;
  // A piece of a parallel scan keeps its skipped regions (offset, length)
  // until the scan knows which of them count.
  bool keepSkippedRegions_ = false;
  std::vector<std::pair<uint64_t, uint64_t>> skippedRegions_;
  std::optional<uint64_t> skipStart_;  // the open skipped region
  // Frame sizes the damaged file itself has shown, in frames whose end is
  // proven: the sample rarely holds the largest frame a camera writes.
  uint32_t learnedIdrMax_ = 0;
  uint32_t learnedNonIdrMax_ = 0;
  bool lastFrameProven_ = false;  // the frame being accepted proved its structure
  // The last accepted frame while nothing known has been found right behind it.
  struct UnconfirmedFrame {
    bool pending = false;
    uint64_t end = 0;
    uint64_t size = 0;
    bool key = false;
  } unconfirmed_;
  std::set<int> ppsIds_;  // the sample's picture parameter sets
  // Kinds of unit the sample's frames begin with; empty: unknown.
  std::set<int> firstUnitKinds_;
  // H.264 macroblocks in the sample's picture; 0: unknown.
  uint32_t macroblocksPerPicture_ = 0;
  // The running scan's window.
  const StreamBuffer* window_ = nullptr;
  // The rest of a planned run of Opus or ALAC frames: their sizes, the
  // first one's at codedPlanAt_; and the planner's work tables.
  std::deque<uint32_t> codedPlan_;
  uint64_t codedPlanAt_ = 0;
  std::vector<uint64_t> runCost_;
  std::vector<uint64_t> runFrom_;
  // End of the media data box, when its size is believable.
  uint64_t soundEnd_ = UINT64_MAX;
};

}  // namespace media::mp4
