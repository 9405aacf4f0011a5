// The information lines the MP4 repairer writes to the engine log: what the
// sample taught, and where the separated frames lie.
#include <cstdio>

#include "mp4/Mp4TrackDetails.h"
#include "mp4/Mp4VideoRepairController.h"

namespace media::mp4 {

// Writes two uppercase hex digits per byte, high nibble first, so the bytes 0x1F 0x0A become
// "1F0A". A length of 0 gives an empty string.
std::string formatHexString(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string formatHexString(const std::vector<uint8_t>& bytes) {
  return formatHexString(bytes.data(), bytes.size());
}

namespace {

// Prints fixed-point with exactly six decimals, so a frame rate of 29.97 is logged as "29.970000".
std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The branch is chosen by which set-up record is present, not by videoType, and AVC wins if both
// are set. Only the AVC branch lists parameter sets, PPS lines before SPS lines.
void addVideoLines(const Mp4RepairConfig& config, std::vector<std::string>& lines) {
  if (const auto& avc = config.avcConfig) {
    lines.push_back("Video codec: avc");
    lines.push_back("version:" + std::to_string(avc->configurationVersion));
    lines.push_back("profile indication:" + std::to_string(avc->AVCProfileIndication));
    lines.push_back("profile compatibility:" + std::to_string(avc->profile_compatibility));
    lines.push_back("level:" + std::to_string(avc->AVCLevelIndication));
    lines.push_back("length size:" + std::to_string(avc->lengthSize));
    for (const auto& pps : avc->pictureParameterSets) lines.push_back("pps:" + formatHexString(pps));
    for (const auto& sps : avc->sequenceParameterSets) lines.push_back("sps:" + formatHexString(sps));
  } else if (const auto& hevc = config.hevcConfig) {
    lines.push_back("Video codec: hvc");
    lines.push_back("version:" + std::to_string(hevc->configurationVersion));
    lines.push_back("level:" + std::to_string(hevc->general_level_idc));
    // The record stores the length size minus one, so a stored 3 is logged as 4.
    lines.push_back("length size:" + std::to_string(hevc->lengthSizeMinusOne + 1));
  } else {
    lines.push_back("Video codec: other");
  }
}

// AAC is checked before PCM. MP3, AC-3, E-AC-3, Opus and ALAC keep their details in codedSound, so
// they are logged as "other".
void addAudioLines(const Mp4RepairConfig& config, std::vector<std::string>& lines) {
  if (config.aacConfig) {
    lines.push_back("Audio codec: aac");
    lines.push_back("Raw Data:" + formatHexString(config.aacConfig->GetRawDecoderData()));
  } else if (const auto& wav = config.wavConfig) {
    lines.push_back("Audio codec: pcm");
    lines.push_back("channels:" + std::to_string(wav->channels));
    lines.push_back("sample rate:" + std::to_string(wav->sampleRate));
    // This line prints bitsPerSample under that label.
    lines.push_back("bit rate:" + std::to_string(wav->bitsPerSample));
    lines.push_back("fixed size:" + std::to_string(wav->fixedSize));
  } else {
    lines.push_back("Audio codec: other");
  }
}

// Writes one line per frame: the tag, the file offset, the size and the frame's head bytes in hex.
void addFrameLines(const char* tag, const std::vector<FrameInfo>& frames, std::vector<std::string>& lines) {
  for (const FrameInfo& frame : frames)
    lines.push_back(std::string(tag) + " offset:" + std::to_string(frame.offset) + " size: " +
                    std::to_string(frame.size) + " hex:" + formatHexString(frame.head.data(), frame.head.size()));
}

}  // namespace

// Each call clears infoMessages_ first, so these lines replace whatever was there before. They
// come in a fixed order: the video record, the picture size, the rate, the key and non-key size
// statistics, the sound, the raw blocks and then the track details.
void Mp4VideoRepairController::makeConfigInformation() {
  infoMessages_.clear();
  const Mp4RepairConfig& config = *config_;
  addVideoLines(config, infoMessages_);
  infoMessages_.push_back("width:" + std::to_string(config.width));
  infoMessages_.push_back("height:" + std::to_string(config.height));
  infoMessages_.push_back("frame rate:" + sixDecimals(config.frameRate));
  infoMessages_.push_back("idr min: " + std::to_string(config.idrMin) + " max: " + std::to_string(config.idrMax) +
                          " avg: " + std::to_string(config.idrAvg));
  infoMessages_.push_back("non idr min: " + std::to_string(config.nonIdrMin) +
                          " max: " + std::to_string(config.nonIdrMax) + " avg: " + std::to_string(config.nonIdrAvg));
  addAudioLines(config, infoMessages_);
  // The raw-block sections are written only when the sample gave blocks. A std::set yields them in
  // ascending byte order, not in sample order.
  if (!config.videoRawBlocks.empty()) {
    infoMessages_.push_back("Video Raw data:");
    for (const RawBlock& block : config.videoRawBlocks)
      infoMessages_.push_back("[V] " + formatHexString(block.data(), block.size()));
  }
  if (!config.audioRawBlocks.empty()) {
    infoMessages_.push_back("Audio Raw data:");
    for (const RawBlock& block : config.audioRawBlocks)
      infoMessages_.push_back("[A] " + formatHexString(block.data(), block.size()));
  }
  for (std::string& line : TrackDetailLines(config)) infoMessages_.push_back(std::move(line));
}

// This also clears infoMessages_, so it replaces the configuration lines. Each list's frame count
// comes before its per-frame lines.
void Mp4VideoRepairController::makeSeparatorInformation() {
  infoMessages_.clear();
  const auto& video = separator_->getVideoFrames();
  const auto& audio = separator_->getAudioFrames();
  infoMessages_.push_back("Video frame size:" + std::to_string(video.size()));
  addFrameLines("[V]", video, infoMessages_);
  infoMessages_.push_back("Audio frame size:" + std::to_string(audio.size()));
  addFrameLines("[A]", audio, infoMessages_);
}

}  // namespace media::mp4
