// PCM sound between the frames, and the checks that keep sound bytes from
// passing for a frame. PCM has no header to find: a chunk is known by its
// size, one of the sizes the sample's chunks have, and by what follows it,
// the next frame (or, where the sample writes several chunks in a row, the
// next chunk). A chunk taken whole keeps the single-byte steps, and with
// them the chance of a frame that merely parses, out of the sound.
#include <algorithm>
#include <cstring>

#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

// Coarse kinds of a frame's first unit: every picture unit is one kind (a
// short sample need not show each picture type the camera writes); the
// other units keep their own type.
constexpr int kPictureKind = 1000;
// Chunks in a row that a check follows; a sample that keeps its sound apart
// from its video would otherwise make every check a search.
constexpr uint32_t kMostChunksFollowed = 4;
// The last chunk may hold a few chunks' worth of sound.
constexpr uint64_t kLastChunkSpan = 4;

uint32_t chunksFollowed(const WavConfig& wav) {
  return std::clamp<uint32_t>(wav.chunksInRow, 1, kMostChunksFollowed) - 1;
}

int unitKind(bool hevc, const uint8_t* header) {
  if (hevc) {
    const int type = (header[0] >> 1) & 0x3F;
    return type <= 9 || (type >= 16 && type <= 21) ? kPictureKind : type;
  }
  const int type = header[0] & 0x1F;
  return type == 1 || type == 5 ? kPictureKind : type;
}

// The boxes a recorder writes after its media data.
bool startsTrailingBox(const uint8_t* p, uint64_t available) {
  static constexpr const char* kTypes[] = {"moov", "free", "skip", "udta", "uuid", "meta", "wide", "mdat"};
  // Size 1 (a 64-bit size follows) and 0 (to the end) are valid, but rare
  // behind media data: 8 is the least a box takes.
  if (available < 8 || (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]) < 8) return false;
  for (const char* type : kTypes)
    if (std::memcmp(p + 4, type, 4) == 0) return true;
  return false;
}

// A fragmented file's boxes between and behind its media data: a fragment's
// index (moof) and the index of fragments at the end (mfra). Media follows
// a moof, so it does not end the sound as the boxes above do.
bool startsFragmentBox(const uint8_t* p, uint64_t available) {
  if (available < 8 || (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]) < 8) return false;
  return std::memcmp(p + 4, "moof", 4) == 0 || std::memcmp(p + 4, "mfra", 4) == 0;
}

}  // namespace

bool Mp4FrameSeparator::startsBoxBehindMedia(const uint8_t* p, uint64_t available) {
  return startsTrailingBox(p, available);
}

namespace {

// Where the index box starts within the size bytes at p, or size. Sound does
// not reach into the index behind the media data: where the media data's
// own header is gone, only the index's header shows where it ends.
uint64_t indexStartWithin(const uint8_t* p, uint64_t size) {
  for (uint64_t from = 4; from + 4 <= size;) {
    const void* hit = memmem(p + from, size - from, "moov", 4);
    if (!hit) break;
    const uint64_t at = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p);
    if (startsTrailingBox(p + at - 4, size - (at - 4))) return at - 4;
    from = at + 1;
  }
  return size;
}

bool holdsIndexStart(const uint8_t* p, uint64_t size) {
  return indexStartWithin(p, size) != size;
}

}  // namespace

// Where the sample holds tracks the repair does not carry over (timed
// metadata, a still), bytes of their samples can look like a frame's start:
// such a frame does not run into the index behind the media data.
bool Mp4FrameSeparator::runsIntoIndex(StreamBuffer& buffer, uint64_t size) {
  if (config_->droppedTracks.empty()) return false;
  const uint64_t held = std::min<uint64_t>(size, static_cast<uint64_t>(buffer.bytesIntoBuffer()));
  return held > 8 && holdsIndexStart(buffer.get(), held);
}

void Mp4FrameSeparator::learnFrameStarts(const Mp4RepairConfig& config) {
  firstUnitKinds_.clear();
  const bool hevc = config.videoType == VideoCodec::kHevc;
  for (const RawBlock& block : config.videoRawBlocks) firstUnitKinds_.insert(unitKind(hevc, block.data()));
  macroblocksPerPicture_ = 0;
  if (config.videoType == VideoCodec::kAvc && config.width != 0 && config.height != 0)
    macroblocksPerPicture_ = ((uint32_t{config.width} + 15) / 16) * ((uint32_t{config.height} + 15) / 16);
}

// A frame begins with a unit of a kind that the sample's frames begin with.
bool Mp4FrameSeparator::firstUnitAsInSample(const uint8_t* unitHeader) const {
  if (firstUnitKinds_.empty()) return true;
  return firstUnitKinds_.count(unitKind(config_->videoType == VideoCodec::kHevc, unitHeader)) != 0;
}

// A whole frame of the sample's kind starts at p, judged on the bytes held;
// confirm: and what follows it is known too.
bool Mp4FrameSeparator::startsVideoFrame(const uint8_t* p, uint64_t available, bool confirm) {
  const Mp4RepairConfig& config = *config_;
  if (available < 6) return false;
  AnalysisResult next;
  // A ProRes frame's header is proof enough: what follows it may be a
  // chunk that a loss cut short.
  if (config.videoType == VideoCodec::kProRes) return proResFrameAt(p, available).isValid;
  if (!startsCodedFrame(p, available, &next)) return false;
  if (!confirm || next.size + 8 > available) return true;
  // What follows a frame is another frame, a chunk, a camera block or the
  // boxes behind the media data; a few bytes that parse as a small frame
  // inside the sound seldom have that behind them.
  const uint8_t* after = p + next.size;
  const uint64_t rest = available - next.size;
  const Mp4RepairConfig& settings = *config_;
  return startsTrailingBox(after, rest) || parseMett(after, rest) || parseKkad(after, rest) ||
         ScanGPROBuffer(after, rest) || ScanGPBuffer(after, rest) ||
         ScanGPMFStream(after, static_cast<uint32_t>(std::min<uint64_t>(rest, UINT32_MAX))) ||
         startsVideoFrame(after, rest, false) ||
         (settings.audioType == AudioCodec::kPcm && (wholeChunkAt(after, rest, -1, false) || lastChunkAt(after, rest)));
}

// An H.264 or H.265 frame at p that the size gate or its structure admits.
bool Mp4FrameSeparator::startsCodedFrame(const uint8_t* p, uint64_t available, AnalysisResult* found) {
  const Mp4RepairConfig& config = *config_;
  AnalysisResult& next = *found;
  if (config.videoType == VideoCodec::kAvc) {
    H264NALU nalu;
    if (analyzer_.anlyzeAVCFrame(p, static_cast<int64_t>(available), &nalu) != MdatStreamAnalyzer::kAccepted ||
        !firstUnitAsInSample(nalu.data) ||
        !namesKnownPps(false, nalu.data, nalu.size, static_cast<int64_t>(available) - analyzer_.nalLengthSize()))
      return false;
    next = parseAvcStream(p, available);
  } else if (config.videoType == VideoCodec::kHevc) {
    H265NALU nalu;
    if (analyzer_.analyzeHEVCFrame(p, static_cast<int64_t>(available), &nalu) != MdatStreamAnalyzer::kAccepted ||
        !firstUnitAsInSample(nalu.data) ||
        !namesKnownPps(true, nalu.data, nalu.size, static_cast<int64_t>(available) - analyzer_.nalLengthSize()))
      return false;
    next = parseHevcStream(p, available);
  }
  if (!next.isValid) return false;
  const bool bySize = passesSizeGate(next);
  // A piece of a parallel scan notes a verdict that only its learning gave.
  const bool noted = keepLearningEvents_ && gateHangsOnLearning(next);
  if (!bySize || noted) {
    const bool byStructure =
        lengthFieldProves() && next.size < kMaxFrameBytes && next.size <= available && unitsAsInSample(p, next.size);
    if (noted && !byStructure) noteLearningEvent(next.size, next.isKeyFrame, true, bySize);
    if (!bySize && !byStructure) return false;
  }
  return true;
}

// A chunk of one of the sample's sizes starts at p and is followed by a frame,
// or by up to depth more such chunks and then a frame (depth < 0: as many as
// the sample writes in a row); confirm: judge that frame with its follower.
bool Mp4FrameSeparator::wholeChunkAt(const uint8_t* p, uint64_t available, int depth, bool confirm) {
  const WavConfig* wav = config_->wavConfig.get();
  if (!wav) return false;
  if (depth < 0) depth = static_cast<int>(chunksFollowed(*wav));
  for (uint32_t size : wav->chunkSizes) {
    if (size >= available) break;  // sizes ascend
    if (startsVideoFrame(p + size, available - size, confirm) || startsTrailingBox(p + size, available - size))
      return true;
    if (depth > 0 && wholeChunkAt(p + size, available - size, depth - 1, confirm)) return true;
  }
  return false;
}

bool Mp4FrameSeparator::takeWholePcmChunk(StreamBuffer& buffer) {
  const WavConfig* wav = config_->wavConfig.get();
  if (!wav || wav->chunkSizes.empty()) return false;
  // Room for the largest chunk and the head of what follows it.
  const uint64_t wanted = uint64_t{wav->chunkSizes.back()} * (chunksFollowed(*wav) + 1) + 4096;
  buffer.fillBufferWithLength(std::min<uint64_t>(wanted, windowSize_ / 2));
  const uint8_t* p = buffer.get();
  const uint64_t available = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  // Inside a run, some position lies one chunk size before any end: there
  // only a frame behind the chunk shows where the run's sound was cut.
  const bool inRun = pcm_.pending;
  for (uint32_t size : wav->chunkSizes) {
    // The last chunk before a power cut may end with the file.
    const bool endsWithFile = !inRun && size == available && buffer.offsetInStream() + size == fileSize_;
    if (size > available || (size == available && !endsWithFile)) break;
    const uint64_t here = buffer.offsetInStream();
    if (here < soundEnd_ && here + size > soundEnd_) break;
    const int depth = static_cast<int>(chunksFollowed(*wav));
    if (!endsWithFile && !startsVideoFrame(p + size, available - size, true) &&
        (inRun || !startsTrailingBox(p + size, available - size)) &&
        !(depth > 0 && wholeChunkAt(p + size, available - size, depth - 1, true)))
      continue;
    // Searched last: at every step of a walk over junk it would cost a
    // chunk's length. The sizes go up, so a larger one holds it too.
    if (holdsIndexStart(p, size)) break;
    const uint64_t offset = buffer.offsetInStream();
    // Sound that began before an unreadable stretch ends here.
    closePcmRun(offset);
    FrameInfo chunk;
    chunk.offset = offset;
    chunk.size = size;
    audioFrames_.push_back(chunk);
    buffer.advanceBuffer(size);
    afterJunk_ = false;
    return true;
  }
  return false;
}

// The length of a box behind the media data that starts here and fits in
// the file, 0 for none. Its tables (rising offsets, sizes) parse as small
// frames as readily as sound does; none of it is media. Sound that runs
// into it ends there.
uint64_t Mp4FrameSeparator::skipTrailingBox(StreamBuffer& buffer) {
  if (!buffer.fillBufferWithLength(8)) return 0;
  const uint8_t* p = buffer.get();
  const uint64_t held = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  if (!(startsTrailingBox(p, held) || startsFragmentBox(p, held)) || std::memcmp(p + 4, "mdat", 4) == 0) return 0;
  const uint64_t size = uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
  if (size < 8 || size > fileSize_ - buffer.offsetInStream()) return 0;
  if (config_->audioType == AudioCodec::kPcm) closePcmRun(buffer.offsetInStream());
  return size;
}

// The recording's last chunk holds whatever sound was left and may be of any
// length: sound that runs, in whole sample frames, into the boxes behind the
// media data.
bool Mp4FrameSeparator::lastChunkAt(const uint8_t* p, uint64_t available) const {
  const WavConfig* wav = config_->wavConfig.get();
  if (!wav || wav->chunkSizes.empty()) return false;
  const uint64_t frameBytes = uint64_t{wav->channels} * wav->bitsPerSample / 8;
  if (frameBytes == 0) return false;
  const uint64_t span = uint64_t{wav->chunkSizes.back()} * kLastChunkSpan;
  // Or into the end of a file cut short, within one chunk.
  if (window_ && available <= wav->chunkSizes.back()) {
    const uint64_t held = static_cast<uint64_t>(window_->bytesIntoBuffer());
    if (window_->offsetInStream() + held == fileSize_ && p + available == window_->get() + held) return true;
  }
  const uint64_t most = std::min<uint64_t>(span, available);
  for (uint64_t size = frameBytes; size + 8 <= most; size += frameBytes)
    if (startsTrailingBox(p + size, available - size)) return true;
  return false;
}

// How far an open run may jump ahead: up to the media data's end, or the
// index box, when they lie within the step.
uint64_t Mp4FrameSeparator::pcmRunStep(StreamBuffer& buffer) const {
  const uint64_t here = buffer.offsetInStream();
  uint64_t step = pcm_.chunkSize;
  if (here < soundEnd_) step = std::min(step, soundEnd_ - here);
  buffer.fillBufferWithLength(step + 8);
  const uint64_t held = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  if (step > 0 && held > 0) step = std::min(step, indexStartWithin(buffer.get(), std::min(step + 8, held)));
  return std::max<uint64_t>(step, 1);
}

void Mp4FrameSeparator::closePcmRun(uint64_t end) {
  if (!pcm_.pending) {
    pcm_.count = 0;
    return;
  }
  FrameInfo run;
  run.offset = pcm_.startOffset;
  run.size = static_cast<uint32_t>(end - pcm_.startOffset);
  if (run.size != 0) audioFrames_.push_back(run);
  pcm_.pending = false;
  pcm_.count = 0;
  pcm_.startOffset = 0;
}

}  // namespace media::mp4
