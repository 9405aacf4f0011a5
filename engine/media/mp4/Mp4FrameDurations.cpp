#include "media/mp4/Mp4FrameDurations.h"

#include <cmath>
#include <cstdint>

namespace media::mp4 {

namespace {

// Every AAC frame that MP4 files carry holds 1024 samples per channel.
constexpr double kAacSamplesPerFrame = 1024;

}  // namespace

double VideoFrameSeconds(const Mp4RepairConfig& config) {
  if (config.videoTimeScale != 0 && config.videoFrameDuration != 0)
    return static_cast<double>(config.videoFrameDuration) / config.videoTimeScale;
  return config.frameRate > 0 ? 1.0 / config.frameRate : 0;
}

double AudioFrameSeconds(const Mp4RepairConfig& config) {
  if (config.audioType == Mp4RepairConfig::kAudioAac && config.aacConfig && config.aacConfig->sampleRate > 0)
    return kAacSamplesPerFrame / config.aacConfig->sampleRate;
  if (config.audioType == Mp4RepairConfig::kAudioPcm && config.wavConfig) {
    const WavConfig& wav = *config.wavConfig;
    const double bytesPerSecond = static_cast<double>(wav.sampleRate) * wav.channels * wav.bitsPerSample / 8;
    if (bytesPerSecond > 0 && config.pcmChunkSize != 0)
      return static_cast<double>(config.pcmChunkSize) / bytesPerSecond;
  }
  return 0;
}

size_t AudioFramesMatching(const Mp4RepairConfig& config, size_t videoFrames) {
  const double video = VideoFrameSeconds(config);
  const double audio = AudioFrameSeconds(config);
  if (video <= 0 || audio <= 0) return SIZE_MAX;
  // A hair under a whole frame must not add one more.
  return static_cast<size_t>(std::ceil(videoFrames * video / audio - 1e-6));
}

}  // namespace media::mp4
