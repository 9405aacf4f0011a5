/*
 * Converts what the sample taught into seconds per video frame and per audio frame, then uses
 * those values to cut an audio frame list so it plays no longer than a given number of video
 * frames. Video uses the time scale and frame duration when both are nonzero, and falls back to
 * the frame rate. Audio uses AAC's fixed frame length, a coded-sound frame span, or the PCM chunk
 * size divided by the byte rate.
 */
#include "mp4/Mp4FrameDurations.h"

#include <cmath>
#include <cstdint>

namespace media::mp4 {

namespace {

// Every AAC frame that MP4 files carry holds 1024 samples per channel.
constexpr double kAacSamplesPerFrame = 1024;

}  // namespace

// For example, a frame duration of 1001 on a time scale of 30000 gives about 0.0334 s. When either
// is zero, 25 fps gives 0.04 s.
double VideoFrameSeconds(const Mp4RepairConfig& config) {
  if (config.videoTimeScale != 0 && config.videoFrameDuration != 0)
    return static_cast<double>(config.videoFrameDuration) / config.videoTimeScale;
  return config.frameRate > 0 ? 1.0 / config.frameRate : 0;
}

// For example, AAC at 48000 Hz gives 1024/48000, about 0.0213 s. PCM chunks of 19200 bytes in
// 48000 Hz stereo 16-bit sound (192000 bytes/s) give 0.1 s.
double AudioFrameSeconds(const Mp4RepairConfig& config) {
  if (config.audioType == AudioCodec::kAac && config.aacConfig && config.aacConfig->sampleRate > 0)
    return kAacSamplesPerFrame / config.aacConfig->sampleRate;
  if (IsCodedSound(config.audioType) && config.codedSound && config.codedSound->timeScale > 0)
    return static_cast<double>(config.codedSound->frameSpan) / config.codedSound->timeScale;
  if (config.audioType == AudioCodec::kPcm && config.wavConfig) {
    const WavConfig& wav = *config.wavConfig;
    const double bytesPerSecond = static_cast<double>(wav.sampleRate) * wav.channels * wav.bitsPerSample / 8;
    if (bytesPerSecond > 0 && config.pcmChunkSize != 0)
      return static_cast<double>(config.pcmChunkSize) / bytesPerSecond;
  }
  return 0;
}

// Returns without changes when the video length is zero or less or the list pointer is null. This
// also covers a config that gives no video rate.
void TrimAudioToVideo(const Mp4RepairConfig& config, size_t videoFrames, std::vector<FrameInfo>* audio) {
  const double video = VideoFrameSeconds(config) * static_cast<double>(videoFrames);
  if (video <= 0 || !audio) return;
  if (config.audioType == AudioCodec::kPcm && config.wavConfig) {
    const WavConfig& wav = *config.wavConfig;
    const uint64_t block = uint64_t{wav.channels} * wav.bitsPerSample / 8;
    if (block == 0 || wav.sampleRate == 0) return;
    // Example: 10 frames at 0.04 s make 0.4 s. At 48000 Hz stereo 16-bit that is 19200 sample
    // frames of 4 bytes each, so 76800 bytes. The small subtraction keeps a product like
    // 19200.0000001 from rounding up to 19201.
    uint64_t left = static_cast<uint64_t>(std::ceil(video * wav.sampleRate - 1e-6)) * block;
    size_t kept = 0;
    // Continuing the example with runs of 50000 bytes, the first run is kept whole, leaving 26800.
    // The second is cut to 26800, which is already a multiple of 4, and the loop ends with two
    // runs kept.
    while (kept < audio->size() && left >= block) {
      FrameInfo& run = (*audio)[kept];
      // Whole sample frames of a run that is cut short.
      if (run.size > left) run.size = static_cast<uint32_t>(left - left % block);
      left -= run.size;
      ++kept;
    }
    audio->resize(kept);
    return;
  }
  const double frame = AudioFrameSeconds(config);
  if (frame <= 0) return;
  // A hair under a whole frame must not add one more.
  const double frames = std::ceil(video / frame - 1e-6);
  if (frames < static_cast<double>(audio->size())) audio->resize(static_cast<size_t>(frames));
}

}  // namespace media::mp4
