// Tables shared by the AudioSpecificConfig parser and the ADTS writer
// (ISO/IEC 14496-3 Table 1.18 and §1.6.3.4).
#pragma once

#include <cstddef>

namespace media {

// Sampling frequency by samplingFrequencyIndex 0 to 12.
extern const int kADTSFrequencyTable[];
extern const size_t kADTSFrequencyTableSize;

// Channel layout code by channelConfiguration 0 to 7.
extern const int kADTSChannelLayoutTable[];
extern const size_t kADTSChannelLayoutTableSize;

// Channel layout codes used by the tables.
enum ChannelLayoutCode {
  kChannelLayoutNone = 0,
  kChannelLayoutUnsupported = 1,
  kChannelLayoutMono = 2,
  kChannelLayoutStereo = 3,
  kChannelLayoutSurround = 5,  // centre, left, right
  kChannelLayout4_0 = 6,       // centre, left, right, back centre
  kChannelLayout5_0Back = 11,  // centre, left, right, left/right surround
  kChannelLayout5_1Back = 12,  // as 5.0 plus low-frequency effects
  kChannelLayout7_1Wide = 14,
};

}  // namespace media
