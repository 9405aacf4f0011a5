#include "mp4/AacTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mp4/Mp4FrameDurations.h"
#include "mp4/SurvivingStretches.h"

namespace media::mp4 {

namespace {

// The unit the sound's times count in (its rate), and how many of them one
// frame lasts: 1024 samples for AAC, the sample's usual span for the others.
struct FrameTiming {
  int rate = 0;
  int64_t span = 0;
};

FrameTiming frameTiming(const Mp4RepairConfig& config) {
  if (config.audioType == AudioCodec::kAac && config.aacConfig) return {config.aacConfig->sampleRate, 1024};
  if (IsCodedSound(config.audioType) && config.codedSound && config.codedSound->timeScale <= INT32_MAX)
    return {static_cast<int>(config.codedSound->timeScale), int64_t{config.codedSound->frameSpan}};
  return {};
}

}  // namespace

std::vector<AudioPiece> AlignAacToVideo(const Mp4RepairConfig& config, const std::vector<FrameInfo>& video,
                                        const std::vector<int64_t>& decodeSlots, const std::vector<FrameInfo>& audio,
                                        bool startLost) {
  const double frameSeconds = VideoFrameSeconds(config);
  const FrameTiming timing = frameTiming(config);
  const int rate = timing.rate;
  const int64_t frameSpan = timing.span;
  if (rate <= 0 || frameSpan <= 0 || frameSeconds <= 0 || video.empty()) return BackToBack(config, audio);
  const double soundFrameSeconds = static_cast<double>(frameSpan) / rate;

  std::vector<AudioPiece> placed;
  placed.reserve(audio.size());
  int64_t end = 0;  // where the sound placed so far ends, in samples
  size_t nextFrame = 0;
  for (const Stretch& stretch : SurvivingStretches(video, audio)) {
    // For each frame: where it lies in the stretch's sound against the
    // decode time of the video frame behind it; the sample says how far
    // apart the two are.
    // Only where a chunk starts (video in front of the frame), as the
    // sample measured it: a chunk can hold a second of sound.
    std::vector<double> offsets;
    size_t framesBefore = SIZE_MAX;
    for (size_t a = stretch.firstChunk; a < stretch.endChunk; ++a) {
      while (nextFrame < video.size() && video[nextFrame].offset < audio[a].offset) ++nextFrame;
      const bool chunkStarts = framesBefore != SIZE_MAX && nextFrame != framesBefore;
      framesBefore = nextFrame;
      if (chunkStarts && nextFrame < video.size())
        offsets.push_back(static_cast<double>(a - stretch.firstChunk) * soundFrameSeconds -
                          static_cast<double>(DecodeSlotOf(decodeSlots, nextFrame)) * frameSeconds);
    }
    int64_t start = end;
    if (!offsets.empty()) {
      std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2),
                       offsets.end());
      const double wanted = config.audioLead - offsets[offsets.size() / 2];
      const auto wantedSample = static_cast<int64_t>(std::llround(wanted * rate));
      // The first stretch moves only for a real loss in front of it (a lost
      // start, or a placement far off): the spread of the interleaving alone
      // (the chunks' leads scatter by a good part of a second in some
      // phones' files) must not shift a file that was only cut short.
      const bool behindLoss = stretch.firstChunk != 0 || startLost;
      if (behindLoss || std::llabs(wantedSample - start) > rate / 2) start = wantedSample;
    }
    // Where the picture lost more than the sound, the stretch's first frames
    // would play over sound already placed: they go.
    size_t first = stretch.firstChunk;
    while (start < end && first < stretch.endChunk) {
      start += frameSpan;
      ++first;
    }
    for (size_t a = first; a < stretch.endChunk; ++a) {
      placed.push_back({audio[a], start, frameSpan});
      start += frameSpan;
    }
    end = std::max(end, start);
  }
  return placed;
}

void TrimAacToVideo(const Mp4RepairConfig& config, size_t videoFrames, std::vector<AudioPiece>* pieces) {
  const double seconds = VideoFrameSeconds(config) * static_cast<double>(videoFrames);
  const int rate = frameTiming(config).rate;
  if (!pieces || seconds <= 0 || rate <= 0) return;
  const double lastStart = seconds * rate - 1e-6;
  const auto past = std::find_if(pieces->begin(), pieces->end(), [&](const AudioPiece& piece) {
    return static_cast<double>(piece.startSample) >= lastStart;
  });
  pieces->erase(past, pieces->end());
}

}  // namespace media::mp4
