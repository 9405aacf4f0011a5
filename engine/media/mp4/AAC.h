// The AAC set-up of an audio track: the AudioSpecificConfig of its elementary
// stream descriptor (ISO/IEC 14496-3 §1.6.2.1), and the ADTS header
// (ISO/IEC 13818-7 §6.2, 14496-3 §1.A.2) that makes a raw frame readable as a
// stream of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace media::mp4 {

class AAC {
 public:
  AAC() = default;

  // Fills the fields from AudioSpecificConfig bytes; false for configurations
  // that are not plain AAC (object types 1 to 4, optionally with SBR/PS) or
  // that are truncated. Fields read before a failure keep their values.
  bool Parse(const std::vector<uint8_t>& data);

  std::vector<uint8_t> GetRawDecoderData() const { return rawDecoderData; }
  int GetOutputSamplesPerSecond(bool sbrInMimeType) const;
  int GetChannelLayout(bool sbrInMimeType) const;

  // Puts a 7-byte ADTS header in front of one raw AAC frame. False when the
  // frame is too long for the 13-bit frame length or the rate cannot be
  // signalled by a sampling frequency index.
  bool ConvertEsdsToADTS(std::vector<uint8_t>* buffer) const;

  uint8_t objectType = 0;
  uint8_t frequencyIndex = 0;
  uint8_t channelConfig = 0;
  int sampleRate = 0;
  int extensionSampleRate = 0;
  int channelLayout = 1;
  std::vector<uint8_t> rawDecoderData;
};

}  // namespace media::mp4
