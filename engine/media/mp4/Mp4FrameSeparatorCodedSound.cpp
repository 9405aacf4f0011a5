// MP3, AC-3, E-AC-3, Opus and ALAC frames between the video frames. The
// first three state their size in a header that must also describe the
// sample's stream. Opus and ALAC frames state none: a run of them is read as
// frames that begin as the sample's do, each of a size like the sample's,
// and that together reach exactly to where a video frame (or the boxes
// behind the media data, or the file's end) begins. Of the ways to cut a run
// so, the one whose sizes lie nearest the sample's usual size (least squares)
// is taken; it is
// worked out once for the whole run and then followed frame by frame.
#include <algorithm>
#include <cstring>

#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

// Frames of a run that one plan covers; a longer run is planned again
// from where the plan ends.
constexpr uint64_t kMostFramesPlanned = 64;
constexpr uint64_t kUnreached = UINT64_MAX;

// The sizes a frame of a codec without stated sizes may have: around the
// sample's, wide enough for louder or busier passages than it holds.
uint64_t smallestFrame(const CodedSoundConfig& sound) {
  return std::max<uint64_t>(2, sound.minSize / 2);
}
uint64_t largestFrame(const CodedSoundConfig& sound) {
  return uint64_t{sound.maxSize} * 3 / 2 + 16;
}

}  // namespace

uint64_t Mp4FrameSeparator::codedSoundLookahead() const {
  const CodedSoundConfig* sound = config_->codedSound.get();
  if (!sound) return 0;
  const uint64_t wanted = StatesFrameSize(config_->audioType) ? uint64_t{sound->maxSize} * 4 + 4096
                                                              : largestFrame(*sound) * (kMostFramesPlanned + 1) + 4096;
  return std::min<uint64_t>(wanted, windowSize_ / 2);
}

// Whether a run of frames may end right before q: a video frame, the boxes
// behind the media data, or the end of the file begins there.
bool Mp4FrameSeparator::endsCodedRun(const uint8_t* q, uint64_t rest) {
  if (rest == 0) return endsWindow(q);  // the file's end, not only the window's
  return startsConfirmedVideoFrame(q, rest) || startsBoxBehindMedia(q, rest) ||
         (rest >= 5 && (parseMett(q, rest) || parseKkad(q, rest)));
}

// A video frame at q that something known follows: sound of the sample's
// kind or a box, maybe behind a few more video frames. A planned run meets
// the video check at every position of its frames' bytes, where a lone
// check would now and then pass on sound that merely parses.
bool Mp4FrameSeparator::startsConfirmedVideoFrame(const uint8_t* q, uint64_t rest, int depth) {
  if (!startsVideoFrame(q, rest)) return false;
  const AnalysisResult frame =
      config_->videoType == VideoCodec::kHevc ? parseHevcStream(q, rest) : parseAvcStream(q, rest);
  if (!frame.isValid || frame.size == 0) return false;
  if (frame.size + 8 > rest) return endsWindow(q + rest);  // what follows lies past the file's end
  const uint8_t* after = q + frame.size;
  const uint64_t left = rest - frame.size;
  if (BeginsAsSampleFrames(*config_->codedSound, after, left) || startsBoxBehindMedia(after, left) ||
      parseMett(after, left) || parseKkad(after, left))
    return true;
  return depth > 0 && startsConfirmedVideoFrame(after, left, depth - 1);
}

// Whether `end` is where the window ends with the file.
bool Mp4FrameSeparator::endsWindow(const uint8_t* end) const {
  if (!window_) return false;
  const uint64_t held = static_cast<uint64_t>(window_->bytesIntoBuffer());
  return end == window_->get() + held && window_->offsetInStream() + held == fileSize_;
}

// The frame sizes of the run from p on, cheapest cut first; empty when the
// bytes cannot be read as such a run.
std::vector<uint32_t> Mp4FrameSeparator::planCodedRun(const uint8_t* p, uint64_t available) {
  const CodedSoundConfig& sound = *config_->codedSound;
  const uint64_t lo = smallestFrame(sound);
  const uint64_t hi = largestFrame(sound);
  const uint64_t span = std::min<uint64_t>(available, hi * kMostFramesPlanned);
  // cost[x]: the least sum of squared distances from the usual size of a cut
  // of the bytes before x into frames; from[x]: where the last of them starts.
  runCost_.assign(span + 1, kUnreached);
  runFrom_.assign(span + 1, 0);
  runCost_[0] = 0;
  // The run ends at the first place where something known begins, or at
  // one less than a frame further on: within a frame's bytes the video check
  // may pass by chance, and of such ends the cheapest cut is taken.
  uint64_t end = 0;
  uint64_t lastEnd = span;
  for (uint64_t x = 0; x <= lastEnd; ++x) {
    if (runCost_[x] == kUnreached) continue;
    if (x != 0 && endsCodedRun(p + x, available - x)) {
      if (end == 0) lastEnd = std::min(span, x + lo - 1);
      if (end == 0 || runCost_[x] < runCost_[end]) end = x;
      continue;
    }
    if (!BeginsAsSampleFrames(sound, p + x, available - x)) continue;
    for (uint64_t size = lo; size <= hi && x + size <= span; ++size) {
      // Squared: of two cuts, the one with sizes alike wins (an encoder's
      // neighbouring frames are), not only the one nearer on the whole.
      const uint64_t distance = size > sound.medianSize ? size - sound.medianSize : sound.medianSize - size;
      const uint64_t cost = std::min(runCost_[x] + distance * distance, kUnreached - 1);
      if (cost < runCost_[x + size]) {
        runCost_[x + size] = cost;
        runFrom_[x + size] = x;
      }
    }
  }
  std::vector<uint32_t> sizes;
  for (uint64_t at = end; at != 0; at = runFrom_[at]) sizes.push_back(static_cast<uint32_t>(at - runFrom_[at]));
  std::reverse(sizes.begin(), sizes.end());
  return sizes;
}

// The size of the frame at p, 0 when none starts there.
uint64_t Mp4FrameSeparator::codedSoundFrameAt(const uint8_t* p, uint64_t available, uint64_t offset) {
  const CodedSoundConfig* sound = config_->codedSound.get();
  if (!sound || available < 8 || !BeginsAsSampleFrames(*sound, p, available)) return 0;
  if (StatesFrameSize(config_->audioType)) {
    const uint64_t size = StatedFrameSize(config_->audioType, p, available);
    return size <= available ? size : 0;
  }
  if (!codedPlan_.empty() && codedPlanAt_ == offset) return codedPlan_.front();
  const std::vector<uint32_t> plan = planCodedRun(p, available);
  if (plan.empty()) return 0;
  codedPlan_.assign(plan.begin(), plan.end());
  codedPlanAt_ = offset;
  return codedPlan_.front();
}

bool Mp4FrameSeparator::parseCodedSound(StreamBuffer& buffer) {
  const uint64_t here = buffer.offsetInStream();
  if (here >= soundEnd_) return false;
  buffer.fillBufferWithLength(codedSoundLookahead());
  const uint64_t available = static_cast<uint64_t>(buffer.bytesIntoBuffer());
  const uint64_t size = codedSoundFrameAt(buffer.get(), available, here);
  if (size == 0 || (soundEnd_ != UINT64_MAX && here + size > soundEnd_)) return false;
  // A stated size is checked by what follows where the scan resynchronises;
  // a planned run reaches a known item by its making.
  if (StatesFrameSize(config_->audioType) && !confirmedByNext(buffer, size)) return false;
  FrameInfo frame;
  frame.offset = here;
  frame.size = static_cast<uint32_t>(size);
  std::memcpy(frame.head.data(), buffer.get(), 4);
  audioFrames_.push_back(frame);
  buffer.advanceBuffer(size);
  if (!codedPlan_.empty() && codedPlanAt_ == here) {
    codedPlan_.pop_front();
    codedPlanAt_ = here + size;
  }
  afterJunk_ = false;
  return true;
}

}  // namespace media::mp4
