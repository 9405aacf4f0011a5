#include "mp4/PcmTimeline.h"

#include <algorithm>
#include <cmath>

#include "mp4/Mp4FrameDurations.h"
#include "mp4/SurvivingStretches.h"

namespace media::mp4 {

namespace {

// The last chunk of a recording may hold a few chunks' worth of sound.
constexpr uint64_t kLongestRun = 4;

// Where the chunks mostly have the sample's sizes, a run far longer than any
// chunk is the stretch from a frame to the next across damage: mostly
// foreign bytes, which would play as seconds of noise and push the sound
// behind them out of step. Such runs go; the sound behind them is placed anew.
std::vector<FrameInfo> withoutForeignRuns(const WavConfig& wav, const std::vector<FrameInfo>& audio) {
  size_t known = 0;
  for (const FrameInfo& piece : audio)
    if (std::binary_search(wav.chunkSizes.begin(), wav.chunkSizes.end(), piece.size)) ++known;
  if (known * 2 < audio.size()) return audio;
  const uint64_t longest = uint64_t{wav.chunkSizes.back()} * kLongestRun;
  std::vector<FrameInfo> kept;
  for (const FrameInfo& piece : audio)
    if (piece.size <= longest) kept.push_back(piece);
  return kept;
}

}  // namespace

std::vector<FrameInfo> AlignPcmToVideo(const Mp4RepairConfig& config, const std::vector<FrameInfo>& video,
                                       const std::vector<FrameInfo>& audio, uint64_t silenceOffset,
                                       const std::vector<int64_t>& decodeSlots) {
  const double frameSeconds = VideoFrameSeconds(config);
  if (!config.wavConfig || config.wavConfig->chunkSizes.empty() || frameSeconds <= 0 || video.empty()) return audio;
  const WavConfig& wav = *config.wavConfig;
  const uint64_t block = uint64_t{wav.channels} * wav.bitsPerSample / 8;
  const double byteRate = static_cast<double>(wav.sampleRate) * static_cast<double>(block);
  if (block == 0 || byteRate <= 0) return audio;
  const double chunkSeconds = wav.chunkSizes.back() / byteRate;
  const std::vector<FrameInfo> kept = withoutForeignRuns(wav, audio);

  std::vector<FrameInfo> placed;
  uint64_t written = 0;  // bytes of sound in the output so far
  size_t nextFrame = 0;
  for (const Stretch& stretch : SurvivingStretches(video, kept)) {
    // For each chunk: where it lies in the stretch's sound against where the
    // frame behind it plays; the sample says how far apart the two start.
    std::vector<double> offsets;
    uint64_t into = 0;
    for (size_t a = stretch.firstChunk; a < stretch.endChunk; ++a) {
      while (nextFrame < video.size() && video[nextFrame].offset < kept[a].offset) ++nextFrame;
      if (nextFrame < video.size())
        offsets.push_back(static_cast<double>(into) / byteRate -
                          static_cast<double>(DecodeSlotOf(decodeSlots, nextFrame)) * frameSeconds);
      into += kept[a].size;
    }
    double start = static_cast<double>(written) / byteRate;
    if (!offsets.empty()) {
      std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2),
                       offsets.end());
      const double wanted = wav.chunkLead - offsets[offsets.size() / 2];
      // The first stretch moves only for a real loss in front of it: the
      // spread of the interleaving alone must not shift an intact file.
      if (stretch.firstChunk != 0 || std::fabs(wanted - start) > 1.5 * chunkSeconds) start = wanted;
    }
    const int64_t shift =
        static_cast<int64_t>(std::llround((start - static_cast<double>(written) / byteRate) * byteRate / block)) *
        static_cast<int64_t>(block);
    uint64_t drop = shift < 0 ? static_cast<uint64_t>(-shift) : 0;
    for (uint64_t silence = shift > 0 ? static_cast<uint64_t>(shift) : 0; silence > 0;) {
      const uint64_t piece = std::min<uint64_t>(silence, UINT32_MAX - UINT32_MAX % block);
      FrameInfo quiet;
      quiet.offset = silenceOffset;
      quiet.size = static_cast<uint32_t>(piece);
      placed.push_back(quiet);
      written += piece;
      silence -= piece;
    }
    for (size_t a = stretch.firstChunk; a < stretch.endChunk; ++a) {
      FrameInfo chunk = kept[a];
      const uint64_t cut = std::min<uint64_t>(drop, chunk.size);
      drop -= cut;
      chunk.offset += cut;
      chunk.size -= static_cast<uint32_t>(cut);
      if (chunk.size == 0) continue;
      placed.push_back(chunk);
      written += chunk.size;
    }
  }
  return placed;
}

}  // namespace media::mp4
