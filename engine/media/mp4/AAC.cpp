#include "mp4/AAC.h"

#include <algorithm>

#include "AdtsConstants.h"
#include "BitReader.h"

namespace media::mp4 {

namespace {

constexpr uint8_t kSbrObjectType = 5;
constexpr uint8_t kPsObjectType = 29;
constexpr uint8_t kExplicitFrequencyIndex = 15;
constexpr int kAdtsHeaderSize = 7;
constexpr size_t kMaxAdtsFrameLength = 8191;  // 13-bit aac_frame_length

// GASpecificConfig (ISO/IEC 14496-3 §4.4.1); only skipped.
bool SkipGASpecificConfig(BitReader* reader, uint8_t channelConfig, uint8_t objectType) {
  bool frameLengthFlag = false;
  bool dependsOnCoreCoder = false;
  bool extensionFlag = false;
  if (!reader->ReadFlag(&frameLengthFlag) || !reader->ReadFlag(&dependsOnCoreCoder)) return false;
  if (dependsOnCoreCoder && !reader->SkipBits(14)) return false;  // coreCoderDelay
  if (!reader->ReadFlag(&extensionFlag)) return false;
  // channelConfiguration 0 needs a program_config_element, which is not supported.
  if (channelConfig == 0) return false;
  if ((objectType == 6 || objectType == 20) && !reader->SkipBits(3)) return false;  // layerNr
  if (extensionFlag) {
    if (objectType == 22 && !reader->SkipBits(5 + 11)) return false;  // numOfSubFrame, layer_length
    if ((objectType == 17 || objectType == 19 || objectType == 20 || objectType == 23) && !reader->SkipBits(3)) {
      return false;  // the three resilience flags
    }
    bool extensionFlag3 = false;
    if (!reader->ReadFlag(&extensionFlag3)) return false;
  }
  return true;
}

// A 4-bit index, or 15 followed by an explicit 24-bit rate.
bool ReadFrequency(BitReader* reader, uint8_t* index, int* explicitRate) {
  if (!reader->ReadBits(4, index)) return false;
  if (*index == kExplicitFrequencyIndex && !reader->ReadBits(24, explicitRate)) return false;
  return true;
}

}  // namespace

bool AAC::Parse(const std::vector<uint8_t>& data) {
  if (data.empty()) return false;
  rawDecoderData = data;
  BitReader reader(data.data(), static_cast<int>(std::min<size_t>(data.size(), 0x7fffffff)));
  sampleRate = 0;
  extensionSampleRate = 0;

  uint8_t extensionFrequencyIndex = 0xff;  // none read
  bool psPresent = false;
  bool explicitExtension = false;

  if (!reader.ReadBits(5, &objectType)) return false;
  if (!ReadFrequency(&reader, &frequencyIndex, &sampleRate)) return false;
  if (!reader.ReadBits(4, &channelConfig)) return false;

  // Explicit hierarchical SBR/PS signalling (ISO/IEC 14496-3 §1.6.5.2).
  if (objectType == kSbrObjectType || objectType == kPsObjectType) {
    explicitExtension = true;
    psPresent = (objectType == kPsObjectType);
    if (!ReadFrequency(&reader, &extensionFrequencyIndex, &extensionSampleRate)) return false;
    if (!reader.ReadBits(5, &objectType)) return false;
  }

  if (objectType == 0 || objectType >= kSbrObjectType) return false;
  if (!SkipGASpecificConfig(&reader, channelConfig, objectType)) return false;

  // Backward-compatible (implicit) signalling after the core config:
  // syncExtensionType 0x2B7, then SBR and optionally 0x548 for PS.
  if (!explicitExtension && reader.bits_available() > 15) {
    uint16_t syncExtensionType = 0;
    uint8_t extensionObjectType = 0;
    if (reader.ReadBits(11, &syncExtensionType) && syncExtensionType == 0x2b7 &&
        reader.ReadBits(5, &extensionObjectType) && extensionObjectType == kSbrObjectType) {
      bool sbrPresent = false;
      if (!reader.ReadFlag(&sbrPresent)) return false;
      if (sbrPresent) {
        if (!ReadFrequency(&reader, &extensionFrequencyIndex, &extensionSampleRate)) return false;
        if (reader.bits_available() > 11) {
          uint16_t psSync = 0;
          if (!reader.ReadBits(11, &psSync)) return false;
          if (psSync == 0x548 && !reader.ReadFlag(&psPresent)) return false;
        }
      }
    }
  }

  if (sampleRate == 0) {
    if (frequencyIndex >= kADTSFrequencyTableSize) return false;
    sampleRate = kADTSFrequencyTable[frequencyIndex];
  }
  if (extensionFrequencyIndex != 0xff && extensionSampleRate == 0) {
    if (extensionFrequencyIndex >= kADTSFrequencyTableSize) return false;
    extensionSampleRate = kADTSFrequencyTable[extensionFrequencyIndex];
  }

  // Parametric stereo turns a mono core into stereo output.
  if (psPresent && channelConfig == 1) {
    channelLayout = kChannelLayoutStereo;
  } else {
    if (channelConfig >= kADTSChannelLayoutTableSize) return false;
    channelLayout = kADTSChannelLayoutTable[channelConfig];
  }
  return true;
}

int AAC::GetOutputSamplesPerSecond(bool sbrInMimeType) const {
  if (extensionSampleRate > 0) return extensionSampleRate;
  if (!sbrInMimeType) return sampleRate;
  // SBR doubles the core rate, up to 48 kHz (ISO/IEC 14496-3 Table 1.11).
  return std::min(2 * sampleRate, 48000);
}

int AAC::GetChannelLayout(bool sbrInMimeType) const {
  if (sbrInMimeType && channelConfig == 1) return kChannelLayoutStereo;
  return channelLayout;
}

bool AAC::ConvertEsdsToADTS(std::vector<uint8_t>* buffer) const {
  const size_t frameLength = buffer->size() + kAdtsHeaderSize;
  if (frameLength > kMaxAdtsFrameLength) return false;
  // The 2-bit profile field holds object types 1 to 4 only; 0 means no config was parsed.
  if (objectType < 1 || objectType > 4 || channelConfig > 7) return false;

  // ADTS has no escape for an explicit rate: use the index of a table rate,
  // and refuse a rate the header cannot carry.
  int index = frequencyIndex;
  if (index == kExplicitFrequencyIndex) {
    const int* entry = std::find(kADTSFrequencyTable, kADTSFrequencyTable + kADTSFrequencyTableSize, sampleRate);
    if (entry == kADTSFrequencyTable + kADTSFrequencyTableSize) return false;
    index = static_cast<int>(entry - kADTSFrequencyTable);
  }

  const uint8_t header[kAdtsHeaderSize] = {
      0xff,  // syncword
      0xf1,  // syncword, MPEG-4, layer 0, protection_absent
      // profile (object type - 1), sampling_frequency_index, private bit 0, channel_configuration high bit
      static_cast<uint8_t>(((objectType - 1) << 6) + (index << 2) + (channelConfig >> 2)),
      // channel_configuration low bits, originality/home/copyright bits 0, frame length bits 12-11
      static_cast<uint8_t>(((channelConfig & 3) << 6) + (frameLength >> 11)),
      static_cast<uint8_t>((frameLength >> 3) & 0xff),        // frame length bits 10-3
      static_cast<uint8_t>(((frameLength & 7) << 5) | 0x1f),  // frame length bits 2-0, fullness high
      0xfc,  // buffer fullness 0x7FF (variable rate), one raw data block
  };
  buffer->insert(buffer->begin(), header, header + kAdtsHeaderSize);
  return true;
}

}  // namespace media::mp4
