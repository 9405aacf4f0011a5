/*
 * Defines the sampling-frequency and channel-layout tables that the header declares. Each size is
 * computed from its array with sizeof, so it follows any change to the entries.
 */
#include "AdtsConstants.h"

namespace media {

const int kADTSFrequencyTable[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
// There are 13 entries, so an index of 13 or more must be rejected before the table is read.
const size_t kADTSFrequencyTableSize = sizeof(kADTSFrequencyTable) / sizeof(kADTSFrequencyTable[0]);

const int kADTSChannelLayoutTable[] = {kChannelLayoutNone,     kChannelLayoutMono,   kChannelLayoutStereo,
                                       kChannelLayoutSurround, kChannelLayout4_0,    kChannelLayout5_0Back,
                                       kChannelLayout5_1Back,  kChannelLayout7_1Wide};
const size_t kADTSChannelLayoutTableSize = sizeof(kADTSChannelLayoutTable) / sizeof(kADTSChannelLayoutTable[0]);

}  // namespace media
