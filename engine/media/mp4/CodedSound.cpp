#include "mp4/CodedSound.h"

#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

namespace {

// kbit/s by bitrate index (1 to 14) for MPEG-1 layers I-III and MPEG-2/2.5
// layers I and II/III (ISO/IEC 11172-3 §2.4.2.3, 13818-3 §2.4.2.3).
constexpr uint16_t kMpeg1Rates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
constexpr uint16_t kMpeg2Rates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t kMpeg1SampleRates[3] = {44100, 48000, 32000};

uint32_t mpegAudioFrameSize(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int rateIndex = p[2] >> 4;
  const int sampleRateIndex = (p[2] >> 2) & 3;
  const uint32_t padding = (p[2] >> 1) & 1;
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleRateIndex == 3) return 0;
  uint32_t sampleRate = kMpeg1SampleRates[sampleRateIndex];
  if (version == 2) sampleRate /= 2;
  if (version == 0) sampleRate /= 4;
  const bool mpeg1 = version == 3;
  const uint32_t kbits = mpeg1 ? kMpeg1Rates[3 - layer][rateIndex] : kMpeg2Rates[layer == 3 ? 0 : 1][rateIndex];
  const uint32_t bits = kbits * 1000;
  if (layer == 3) return (12 * bits / sampleRate + padding) * 4;
  if (layer == 1 && !mpeg1) return 72 * bits / sampleRate + padding;
  return 144 * bits / sampleRate + padding;
}

// AC-3 frame sizes in 16-bit words by frame size code, for 48, 44.1 and
// 32 kHz (ATSC A/52 table 5.18).
constexpr uint16_t kAc3Words[38][3] = {
    {64, 69, 96},       {64, 70, 96},       {80, 87, 120},      {80, 88, 120},      {96, 104, 144},
    {96, 105, 144},     {112, 121, 168},    {112, 122, 168},    {128, 139, 192},    {128, 140, 192},
    {160, 174, 240},    {160, 175, 240},    {192, 208, 288},    {192, 209, 288},    {224, 243, 336},
    {224, 244, 336},    {256, 278, 384},    {256, 279, 384},    {320, 348, 480},    {320, 349, 480},
    {384, 417, 576},    {384, 418, 576},    {448, 487, 672},    {448, 488, 672},    {512, 557, 768},
    {512, 558, 768},    {640, 696, 960},    {640, 697, 960},    {768, 835, 1152},   {768, 836, 1152},
    {896, 975, 1344},   {896, 976, 1344},   {1024, 1114, 1536}, {1024, 1115, 1536}, {1152, 1253, 1728},
    {1152, 1254, 1728}, {1280, 1393, 1920}, {1280, 1394, 1920},
};

uint32_t ac3FrameSize(const uint8_t* p) {
  if (p[0] != 0x0B || p[1] != 0x77) return 0;
  const int bsid = p[5] >> 3;
  if (bsid > 10) return 0;
  const int sampleRateCode = p[4] >> 6;
  const int sizeCode = p[4] & 0x3F;
  if (sampleRateCode == 3 || sizeCode >= 38) return 0;
  return uint32_t{kAc3Words[sizeCode][sampleRateCode]} * 2;
}

uint32_t eac3FrameSize(const uint8_t* p) {
  if (p[0] != 0x0B || p[1] != 0x77) return 0;
  const int bsid = p[5] >> 3;
  if (bsid <= 10 || bsid > 16) return 0;
  if ((p[2] >> 6) == 3) return 0;  // stream type 3 is reserved
  const uint32_t words = ((uint32_t{p[2]} & 7) << 8 | p[3]) + 1;
  return words < 32 ? 0 : words * 2;  // a frame holds its header and one block at least
}

}  // namespace

bool IsCodedSound(AudioCodec codec) {
  return codec == AudioCodec::kMp3 || codec == AudioCodec::kAc3 || codec == AudioCodec::kEac3 ||
         codec == AudioCodec::kOpus || codec == AudioCodec::kAlac;
}

bool StatesFrameSize(AudioCodec codec) {
  return codec == AudioCodec::kMp3 || codec == AudioCodec::kAc3 || codec == AudioCodec::kEac3;
}

std::array<uint8_t, 8> StreamHeaderMask(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::kMp3:  // sync, version, layer; sample rate; channel mode
      return {0xFF, 0xFE, 0x0C, 0xC0, 0, 0, 0, 0};
    case AudioCodec::kAc3:  // sync; sample rate; stream id; channel layout
      return {0xFF, 0xFF, 0, 0, 0xC0, 0xF8, 0xE0, 0};
    case AudioCodec::kEac3:  // sync, stream type and id; rate, blocks, channels; stream id
      return {0xFF, 0xFF, 0xF8, 0, 0xFE, 0xF8, 0, 0};
    case AudioCodec::kOpus:  // the table of contents byte
      return {0xFF, 0, 0, 0, 0, 0, 0, 0};
    case AudioCodec::kAlac:  // element, its flags and shifts
      return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    default:
      return {};
  }
}

uint32_t StatedFrameSize(AudioCodec codec, const uint8_t* p, size_t available) {
  if (available < 8) return 0;
  if (codec == AudioCodec::kMp3) return mpegAudioFrameSize(p);
  if (codec == AudioCodec::kAc3) return ac3FrameSize(p);
  if (codec == AudioCodec::kEac3) return eac3FrameSize(p);
  return 0;
}

bool BeginsAsSampleFrames(const CodedSoundConfig& sound, const uint8_t* p, size_t available) {
  for (size_t i = 0; i < sound.headerMask.size(); ++i) {
    if (sound.headerMask[i] == 0) continue;
    if (i >= available || (p[i] & sound.headerMask[i]) != sound.headerBits[i]) return false;
  }
  return true;
}

std::vector<uint8_t> OpusHeadFromDops(const uint8_t* payload, size_t size) {
  // dOps: version, channels, pre-skip, input rate, gain (big-endian), mapping family.
  if (size < 11 || payload[0] != 0) return {};
  std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, payload[1]};
  head.insert(head.end(), {payload[3], payload[2]});                          // pre-skip
  head.insert(head.end(), {payload[7], payload[6], payload[5], payload[4]});  // input rate
  head.insert(head.end(), {payload[9], payload[8]});                          // gain
  head.insert(head.end(), payload + 10, payload + size);                      // mapping, as it stands
  return head;
}

}  // namespace media::mp4
