// Converters that turn a frame as an MP4 stores it into a form ffmpeg reads
// as a raw elementary stream: Annex B video, ADTS AAC, WAV PCM.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mp4/AAC.h"
#include "mp4/AVCDecoderConfigurationRecord.h"
#include "mp4/AnalysisResult.h"
#include "mp4/HEVCDecoderConfigurationRecord.h"
#include "mp4/Mp4RepairConfig.h"

class BaseFrameConverter {
 public:
  virtual ~BaseFrameConverter() = default;
  // Rewrites *frame in place; the base leaves it as it is.
  virtual bool convert(std::vector<uint8_t>* frame, AnalysisResult* result);
};

namespace media::mp4 {

// Length-prefixed H.264 units to Annex B, with SPS/PPS in front of key frames.
class AvcFrameToAnnexBConverter : public BaseFrameConverter {
 public:
  explicit AvcFrameToAnnexBConverter(std::shared_ptr<AVCDecoderConfigurationRecord> config)
      : config_(std::move(config)) {}
  bool convert(std::vector<uint8_t>* frame, AnalysisResult* result) override;

 private:
  std::shared_ptr<AVCDecoderConfigurationRecord> config_;
};

// The same for H.265, with VPS/SPS/PPS (every hvcC array) in front of IRAP frames.
class HEVCBitstreamConverter : public BaseFrameConverter {
 public:
  explicit HEVCBitstreamConverter(std::shared_ptr<HEVCDecoderConfigurationRecord> config)
      : config_(std::move(config)) {}
  bool convert(std::vector<uint8_t>* frame, AnalysisResult* result) override;

 private:
  std::shared_ptr<HEVCDecoderConfigurationRecord> config_;
};

// A 7-byte ADTS header in front of each raw AAC frame.
class AACFrameConverter : public BaseFrameConverter {
 public:
  explicit AACFrameConverter(const AAC& config) : config_(config) {}
  bool convert(std::vector<uint8_t>* frame, AnalysisResult* result) override;

 private:
  AAC config_;
};

// PCM passes in WAV's sample order (big-endian samples are turned around);
// the first frame of a converter's life gets the 44-byte WAV header, so
// each extraction needs a new converter.
class WavFrameConverter : public BaseFrameConverter {
 public:
  static constexpr size_t kWavHeaderSize = 44;

  explicit WavFrameConverter(std::shared_ptr<WavConfig> config) : config_(std::move(config)) {}
  bool convert(std::vector<uint8_t>* frame, AnalysisResult* result) override;
  void insertWavHeader(std::vector<uint8_t>* frame) const;
  void toWavByteOrder(std::vector<uint8_t>* frame) const;

 private:
  std::shared_ptr<WavConfig> config_;
  bool headerWritten_ = false;
};

}  // namespace media::mp4
