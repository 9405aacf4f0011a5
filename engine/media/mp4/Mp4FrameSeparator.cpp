#include "mp4/Mp4FrameSeparator.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "InputFile.h"
#include "mp4/ParameterSetIds.h"
#include "mp4/PcmLikeness.h"

namespace media::mp4 {

namespace {

constexpr char kMdatBoxHeader[] = {'m', 'd', 'a', 't'};
constexpr uint64_t kMdatSearchChunk = 4 * 1024 * 1024;
// Some cameras follow a frame with up to 50 of these 128-byte blocks.
constexpr uint8_t kTrailerBlockMagic[] = {0x04, 0x00, 0x70, 0x41};
constexpr uint64_t kTrailerBlockSize = 128;
constexpr int kMaxTrailerBlocks = 50;
constexpr int64_t kAacTopUp = 2048;
// An AAC frame this long is taken on its decoding alone.
constexpr uint64_t kMinAacFrame = 127;
// Silence codes in a handful of bytes; frames that short need more proof.
constexpr uint64_t kMinShortAacFrame = 4;
// Every frame the scan takes is below 8 MiB, so its first unit's length is too.
constexpr uint32_t kMostFirstUnit = 8 * 1024 * 1024;

}  // namespace

Mp4FrameSeparator::Mp4FrameSeparator() : config_(std::make_shared<Mp4RepairConfig>()) {}

Mp4FrameSeparator::Mp4FrameSeparator(std::shared_ptr<Mp4RepairConfig> config) : config_(std::move(config)) {
  if (!config_) config_ = std::make_shared<Mp4RepairConfig>();
  analyzer_.setNalLengthSize(NalLengthSizeOf(*config_));
}

int Mp4FrameSeparator::setFile(const std::string& path) {
  if (path.empty()) return -1;
  filePath_ = path;
  return 0;
}

int Mp4FrameSeparator::setConfig(std::shared_ptr<Mp4RepairConfig> config) {
  if (config) config_ = std::move(config);
  analyzer_.setNalLengthSize(NalLengthSizeOf(*config_));
  return 0;
}

void Mp4FrameSeparator::pause() {
  std::lock_guard<std::mutex> lock(latchMutex_);
  if (!pauseLatch_ || pauseLatch_->getCount() <= 0) pauseLatch_ = std::make_shared<kq::CountDownLatch>(1);
  pauseRequested_.store(true);
}

void Mp4FrameSeparator::resume() {
  std::lock_guard<std::mutex> lock(latchMutex_);
  if (pauseLatch_) pauseLatch_->countDown();
  pauseRequested_.store(false);
}

void Mp4FrameSeparator::stop() {
  runningFlag_.store(false);
  resume();
}

void Mp4FrameSeparator::handlePause() {
  std::shared_ptr<kq::CountDownLatch> latch;
  {
    std::lock_guard<std::mutex> lock(latchMutex_);
    latch = pauseLatch_;
  }
  if (latch) latch->wait();
}

namespace {

// Where the chain of top-level boxes from the file's start stops short of
// box, or box itself when the chain leads there. A head that was wiped
// stops it at once: the media behind it comes before the first media data
// box still found (a fragmented file's later one).
uint64_t boxChainReach(const util::InputFile& file, uint64_t fileSize, uint64_t box) {
  uint64_t at = 0;
  while (at < box) {
    uint8_t header[16] = {};
    if (file.readAt(static_cast<int64_t>(at), header, sizeof header) < 16) return at;
    uint64_t size = uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 | header[3];
    if (size == 1) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
    }
    for (int i = 4; i < 8; ++i)
      if (header[i] < 0x20 || header[i] > 0x7E) return at;
    if (size < 8 || size > fileSize - at || at + size > box) return at;
    at += size;
  }
  return at;
}

}  // namespace

int64_t Mp4FrameSeparator::findMdat() {
  util::InputFile file;
  if (!file.open(filePath_)) return -1;
  fileSize_ = static_cast<uint64_t>(file.size());
  if (fileSize_ == 0) return -1;
  // A small file needs no 4 MiB buffer (nor its zeroing).
  std::vector<uint8_t> chunk(std::min<uint64_t>(kMdatSearchChunk, fileSize_));
  for (uint64_t start = 0; start < fileSize_; start += kMdatSearchChunk) {
    if (interrupted()) return -1;
    const int64_t got = file.readAt(static_cast<int64_t>(start), chunk.data(), chunk.size());
    if (got <= 0) return -1;
    const void* hit = memmem(chunk.data(), static_cast<size_t>(got), kMdatBoxHeader, sizeof kMdatBoxHeader);
    if (hit) return static_cast<int64_t>(start) + (static_cast<const uint8_t*>(hit) - chunk.data());
  }
  return -1;
}

void Mp4FrameSeparator::reportProgress(uint64_t offset) {
  if (!progressCallback_ || fileSize_ == 0 || offset < nextProgressOffset_) return;
  // A skip may land past the end of the file: that is the end, not more.
  const int percent = offset >= fileSize_
                          ? 100
                          : static_cast<int>(static_cast<double>(offset) / static_cast<double>(fileSize_) * 100.0);
  if (percent > lastPercent_) {
    lastPercent_ = percent;
    progressCallback_(percent);
  }
  // The first offset at which the whole-number percentage can grow again.
  nextProgressOffset_ = static_cast<uint64_t>(static_cast<double>(lastPercent_ + 1) * fileSize_ / 100.0);
}

void Mp4FrameSeparator::resetForScan() {
  videoFrames_.clear();
  audioFrames_.clear();
  telemetryFrames_.clear();
  otherPictureFrames_.clear();
  lastPercent_ = 0;
  nextProgressOffset_ = 0;
  skipped_ = SkippedData();
  skipStart_.reset();
  learnedIdrMax_ = learnedNonIdrMax_ = 0;
  codedPlan_.clear();
  unconfirmed_ = UnconfirmedFrame();
  learningEvents_.clear();
  skippedRegions_.clear();
  piecesJoined_ = 1;
}

int Mp4FrameSeparator::scan() {
  resetForScan();
  runningFlag_.store(true);
  fileSize_ = 0;

  const int64_t mdat = findMdat();
  uint64_t start = mdat >= 0 ? static_cast<uint64_t>(mdat) + 4 : 0;
  util::InputFile file;
  if (!file.open(filePath_)) return -2;
  fileSize_ = static_cast<uint64_t>(file.size());
  if (mdat >= 4) {
    const uint64_t box = static_cast<uint64_t>(mdat) - 4;
    const uint64_t reach = boxChainReach(file, fileSize_, box);
    if (reach != box) start = reach;
  }
  soundEnd_ = UINT64_MAX;
  if (mdat >= 4) {
    // Where the media data box says it ends, when that lies in the file and
    // another box begins there (bytes spliced in would move the end): sound
    // stops there, whatever lies behind it.
    uint8_t header[4] = {};
    if (file.readAt(mdat - 4, header, 4) == 4) {
      const uint64_t size =
          uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 | header[3];
      const uint64_t end = static_cast<uint64_t>(mdat) - 4 + size;
      uint8_t next[8] = {};
      if (size >= 8 && end <= fileSize_ &&
          (end == fileSize_ || (file.readAt(static_cast<int64_t>(end), next, 8) == 8 && startsBoxBehindMedia(next, 8))))
        soundEnd_ = end;
    }
  }
  file.close();

  const bool video = hasVideo();
  if (video && scanPieces_ > 1 && fileSize_ > start && (fileSize_ - start) / 2 >= minPieceBytes_) {
    scanInPieces(start);
  } else if (!walkFrom(start, nullptr, 0)) {
    return -2;
  }
  reportProgress(fileSize_);
  // The lists live as long as the repair's record; growth headroom does not.
  videoFrames_.shrink_to_fit();
  audioFrames_.shrink_to_fit();
  telemetryFrames_.shrink_to_fit();
  return 0;
}

bool Mp4FrameSeparator::pauseRequested() const {
  return (parent_ ? parent_ : this)->pauseRequested_.load(std::memory_order_relaxed);
}

bool Mp4FrameSeparator::walkFrom(uint64_t begin, ScanPieces* pieces, size_t index) {
  util::InputFile file;
  if (!file.open(filePath_)) return false;
  StreamBuffer buffer(
      windowSize_, begin,
      [&file](uint64_t offset, uint8_t* dst, unsigned count) {
        const int64_t got = file.readAt(static_cast<int64_t>(offset), dst, count);
        return got > 0 ? static_cast<int>(got) : 0;
      },
      fileSize_);

  const std::shared_ptr<Mp4RepairConfig> config = config_;
  if (config->audioType == AudioCodec::kAac && config->aacConfig) {
    analyzer_.setAACRawDecoderData(config->aacConfig->GetRawDecoderData());
  }
  window_ = &buffer;
  aacMisses_ = 0;
  // A piece that starts inside the media data resynchronises like a walk
  // behind junk: what it takes first must be confirmed by what follows.
  afterJunk_ = index > 0;
  pcm_ = PcmWalker();
  pcm_.chunkSize = config->pcmChunkSize;
  ppsIds_ = PpsIdsOf(*config);
  analyzer_.setNalLengthSize(NalLengthSizeOf(*config));
  learnFrameStarts(*config);
  const bool video = hasVideo();

  bool met = false;
  while (!interrupted()) {
    if (pauseRequested()) (parent_ ? parent_ : this)->handlePause();
    const uint64_t here = buffer.offsetInStream();
    if (pieces) notePieceProgress(*pieces, index, here);
    reportProgress(pieces ? piecesProgressOffset(*pieces) : here);
    if (!buffer.fillBufferWithLength(5)) break;

    // A frame is confirmed by whatever known item starts right behind it.
    const UnconfirmedFrame previous = std::exchange(unconfirmed_, UnconfirmedFrame());
    const size_t videoFrames = videoFrames_.size();
    if (const Item item = takeKnownItem(buffer, video); item != Item::kNone) {
      if (previous.pending && previous.end == here) learnFrameSize(previous.size, previous.key);
      // A camera block's few fixed bytes ("P2" is two) turn up in any junk:
      // inside an unused stretch they leave it open.
      if (item == Item::kKnown) endSkippedRegion(here);
      if (pieces && videoFrames_.size() > videoFrames && videoFrames_.back().offset == here &&
          meetsNextPiece(*pieces, index, here, videoFrames_.back().size)) {
        met = true;
        break;
      }
      continue;
    }

    // Unused data never ends the scan: it is stepped over, and the scan
    // picks up again at the next frame it can prove. Inside an open PCM
    // run the bytes are the run's sound, not unused.
    if (!skipStart_ && !pcm_.pending) skipStart_ = here;
    buffer.advanceBuffer(1);
    afterJunk_ = true;
    if (config->audioType == AudioCodec::kAac) ++aacMisses_;
    if (const uint64_t unused = unusedRun(buffer)) {
      buffer.advanceBuffer(unused);
      if (config->audioType == AudioCodec::kAac) aacMisses_ += unused;
    }
  }
  if (!met) {
    // What was skipped up to where the walk ended: the end of the file, or
    // where a stop came. A PCM run that no frame closed is unused too.
    const uint64_t end = interrupted() ? std::min(buffer.offsetInStream(), fileSize_) : fileSize_;
    if (pcm_.pending && !skipStart_) skipStart_ = pcm_.startOffset;
    endSkippedRegion(end);
  }
  window_ = nullptr;
  return true;
}

// The known items in the order they are tried at each position; the window
// has moved past the one taken.
Mp4FrameSeparator::Item Mp4FrameSeparator::takeKnownItem(StreamBuffer& buffer, bool video) {
  const Mp4RepairConfig& config = *config_;
  const size_t telemetrySamples = telemetryFrames_.size();
  if (const uint64_t skip = skipCameraBlock(buffer)) {
    buffer.advanceBuffer(skip);
    // A telemetry sample kept for the result is used data, proven by its structure.
    return telemetryFrames_.size() > telemetrySamples ? Item::kKnown : Item::kCameraBlock;
  }
  if (const uint64_t skip = skipTrailingBox(buffer)) {
    buffer.advanceBuffer(skip);
    return Item::kKnown;
  }
  if (video) {
    AnalysisResult result;
    lastFrameProven_ = false;
    const bool found = config.videoType == VideoCodec::kAvc    ? parseAvc(buffer, &result)
                       : config.videoType == VideoCodec::kHevc ? parseHevc(buffer, &result)
                                                               : parseProRes(buffer, &result);
    // A ProRes frame's header proves it wherever the scan stands.
    if (found && (config.videoType == VideoCodec::kProRes || confirmedByNext(buffer, result.size)) &&
        !runsIntoIndex(buffer, result.size)) {
      if (ofOtherPictureTrack(result.size)) {
        otherPictureFrames_.push_back({buffer.offsetInStream(), static_cast<uint32_t>(result.size)});
        buffer.advanceBuffer(result.size);
        afterJunk_ = false;
        return Item::kKnown;
      }
      acceptVideoFrame(buffer, result);
      return Item::kKnown;
    }
  }
  if (config.audioType == AudioCodec::kPcm && (takeWholePcmChunk(buffer) || parsePcm(buffer))) return Item::kKnown;
  if (IsCodedSound(config.audioType)) return parseCodedSound(buffer) ? Item::kKnown : Item::kNone;
  return config.audioType == AudioCodec::kAac && parseAcc(buffer) ? Item::kKnown : Item::kNone;
}

// A frame of the sample's other picture track: a unit length the window
// could hold and the first bytes its frames begin with.
bool Mp4FrameSeparator::startsOtherPictureFrame(const uint8_t* p, uint64_t available) const {
  const std::set<RawBlock>& blocks = config_->otherPictureRawBlocks;
  if (blocks.empty() || available < 7) return false;
  const uint32_t length = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  if (length < 3 || length >= kMostFirstUnit) return false;
  return blocks.count({p[4], p[5], p[6]}) != 0;
}

// Nearer in size to the other picture track's frames than to the clip's largest.
bool Mp4FrameSeparator::ofOtherPictureTrack(uint64_t size) const {
  const Mp4RepairConfig& config = *config_;
  if (config.otherPictureMinSize == 0) return false;
  const uint64_t clipLargest = std::max(config.idrMax, config.nonIdrMax);
  return size * 2 >= clipLargest + config.otherPictureMinSize;
}

void Mp4FrameSeparator::endSkippedRegion(uint64_t end) {
  if (!skipStart_) return;
  const uint64_t start = *skipStart_;
  skipStart_.reset();
  if (end <= start) return;
  skipped_.bytes += end - start;
  ++skipped_.regions;
  if (keepSkippedRegions_) skippedRegions_.emplace_back(start, end - start);
  if (skippedRegionCallback_) skippedRegionCallback_(start, end - start);
}

void Mp4FrameSeparator::acceptVideoFrame(StreamBuffer& buffer, const AnalysisResult& result) {
  FrameInfo frame;
  frame.offset = buffer.offsetInStream();
  frame.size = static_cast<uint32_t>(result.size);
  const uint64_t buffered = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  const uint64_t prefix = static_cast<uint64_t>(analyzer_.nalLengthSize());
  for (uint64_t i = 0; i < 4 && prefix + i < buffered; ++i) frame.head[i] = buffer.get()[prefix + i];
  if (frame.offset + frame.size > fileSize_) frame.size = static_cast<uint32_t>(fileSize_ - frame.offset);
  videoFrames_.push_back(frame);

  if (config_->audioType == AudioCodec::kPcm) closePcmRun(frame.offset);
  buffer.advanceBuffer(frame.size);
  afterJunk_ = false;
  for (int i = 0; i < kMaxTrailerBlocks; ++i) {
    if (!buffer.fillBufferWithLength(kTrailerBlockSize) ||
        std::memcmp(buffer.get(), kTrailerBlockMagic, sizeof kTrailerBlockMagic) != 0) {
      break;
    }
    buffer.advanceBuffer(kTrailerBlockSize);
  }
  aacMisses_ = 0;
  // A frame whose end was proven teaches its size at once; any other one
  // once the next known item starts where it ends.
  if (lastFrameProven_) {
    learnFrameSize(frame.size, result.isKeyFrame);
  } else {
    unconfirmed_ = {true, buffer.offsetInStream(), frame.size, result.isKeyFrame};
  }
}

bool Mp4FrameSeparator::parsePcm(StreamBuffer& buffer) {
  if (pcm_.count != 0) return false;
  pcm_.startOffset = buffer.offsetInStream();
  pcm_.count = 1;
  pcm_.pending = true;
  afterJunk_ = false;
  buffer.advanceBuffer(pcmRunStep(buffer));
  return true;
}

bool Mp4FrameSeparator::parseAcc(StreamBuffer& buffer) {
  // Sound behind a long unused stretch comes back from the next video frame
  // on: the frames before it may be the tail of a chunk whose head is lost,
  // and would be placed the lost frames' length early.
  if (aacMisses_ >= kMaxAacMisses) return false;
  if (buffer.bytesIntoBuffer() < kAacTopUp) buffer.fillBuffer();
  uint64_t consumed = 0;
  if (analyzer_.analyzeAACFrame(buffer.get(), buffer.bytesIntoBuffer(), &consumed) != MdatStreamAnalyzer::kDecoded)
    return false;
  if (consumed >= kMinAacFrame) {
    if (!confirmedByNext(buffer, consumed)) return false;
  } else if (!isShortAacFrame(buffer.get(), consumed) || !followedByKnownItem(buffer, consumed)) {
    // Left out, a short frame (a silent one) would also cost the frame
    // behind it: the scan would take it for junk and resynchronise.
    return false;
  }
  FrameInfo frame;
  frame.offset = buffer.offsetInStream();
  frame.size = static_cast<uint32_t>(consumed);
  std::memcpy(frame.head.data(), buffer.get(), 4);
  audioFrames_.push_back(frame);
  buffer.advanceBuffer(consumed);
  aacMisses_ = 0;
  afterJunk_ = false;
  return true;
}

// True when a frame, an AAC frame or a camera block starts at p.
bool Mp4FrameSeparator::startsKnownItem(const uint8_t* p, uint64_t available) {
  if (available < 5) return false;
  if (parseMett(p, available) || parseKkad(p, available) || ScanGPROBuffer(p, available) ||
      ScanGPBuffer(p, available) || ScanGPMFStream(p, static_cast<uint32_t>(available))) {
    return true;
  }
  if (available >= 4 && std::memcmp(p, kTrailerBlockMagic, sizeof kTrailerBlockMagic) == 0) return true;
  const Mp4RepairConfig& config = *config_;
  if (startsVideoFrame(p, available) || startsOtherPictureFrame(p, available)) return true;
  // PCM has no header. Where the sample taught its chunk sizes, sound is a
  // chunk of one of them that ends where a frame (or the next chunk) begins:
  // everything between frames reads as sound, so reading so proves nothing
  // there. Otherwise what reads as the sample's sound counts (anything does
  // when its sound format is unknown).
  if (config.audioType == AudioCodec::kPcm) {
    if (!config.wavConfig) return true;
    if (!config.wavConfig->chunkSizes.empty()) return wholeChunkAt(p, available) || lastChunkAt(p, available);
    return readsAsSound(p, available);
  }
  if (IsCodedSound(config.audioType))
    return codedSoundFrameAt(p, available, window_ ? window_->offsetInStream() + (p - window_->get()) : UINT64_MAX) !=
           0;
  uint64_t consumed = 0;
  return config.audioType == AudioCodec::kAac &&
         analyzer_.analyzeAACFrame(p, static_cast<int64_t>(available), &consumed) == MdatStreamAnalyzer::kDecoded &&
         (consumed >= kMinAacFrame || isShortAacFrame(p, consumed));
}

// A slice must name a picture parameter set of the sample's record. Units
// that are no slice (SEI, parameter sets) and records without a readable
// set pass. claimed is the unit's length field, held the bytes in memory from
// unit on: at the window's end the length field claims more than is there.
bool Mp4FrameSeparator::namesKnownPps(bool hevc, const uint8_t* unit, int64_t claimed, int64_t held) const {
  if (ppsIds_.empty()) return true;
  const std::optional<int> id = SlicePpsId(hevc, unit, std::min(claimed, held));
  return !id || ppsIds_.count(*id) != 0;
}

// Where PCM sound lies between frames, a quiet stretch of it can parse as a
// small frame; a candidate that reads as the sample's sound is not one.
bool Mp4FrameSeparator::readsAsSound(const uint8_t* p, uint64_t available) const {
  const Mp4RepairConfig& config = *config_;
  return config.audioType == AudioCodec::kPcm && config.wavConfig && LooksLikePcm(p, available, *config.wavConfig);
}

// A few decodable bytes are easily imitated by other data: a short frame
// must also begin as frames of the sample's encoder do.
bool Mp4FrameSeparator::isShortAacFrame(const uint8_t* p, uint64_t size) const {
  return size >= kMinShortAacFrame && config_->audioRawBlocks.count(RawBlock{p[0], p[1], p[2]}) != 0;
}

bool Mp4FrameSeparator::followedByKnownItem(StreamBuffer& buffer, uint64_t size) {
  const uint64_t buffered = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  if (size >= buffered || buffered - size < 5) return true;  // ends at the file's or the window's end
  return startsKnownItem(buffer.get() + size, buffered - size);
}

// Frame boundaries in intact media data are contiguous: what follows a frame
// is another frame or a camera block. Where the scan resynchronises after
// single-byte steps, a candidate must show that, or the bytes that merely
// look like a frame start (the tail of a cut AAC frame before an H.264
// header, say) would become frames and swallow the real one behind them.
bool Mp4FrameSeparator::confirmedByNext(StreamBuffer& buffer, uint64_t size) {
  return !afterJunk_ || followedByKnownItem(buffer, size);
}

void Mp4FrameSeparator::printFrames(std::FILE* out, const char* label, const std::vector<FrameInfo>& frames) {
  for (const FrameInfo& f : frames) {
    std::fprintf(out, "%s at %10" PRIu64 " Size %8u Hex [%02x %02x %02x %02x]\n", label, f.offset, f.size, f.head[0],
                 f.head[1], f.head[2], f.head[3]);
  }
}

void Mp4FrameSeparator::printDebugInfo(std::FILE* out) const {
  if (!out) return;
  std::fputs("Video Frames\n", out);
  printFrames(out, "H264", videoFrames_);
  std::fputs("Audio Frames\n", out);
  printFrames(out, "AAC ", audioFrames_);
}

}  // namespace media::mp4
