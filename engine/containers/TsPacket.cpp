#include "TsPacket.h"

namespace ts {

namespace {

struct Pattern {
  int syncOffset;
  int packetSize;
};

// Tried in this order. The last one is the trailer form of 204-byte
// captures (16 bytes of Reed-Solomon parity after each packet).
constexpr Pattern kPatterns[] = {{0, 188}, {4, 192}, {16, 204}, {0, 204}};

}  // namespace

PacketLayout DetectLayout(const uint8_t* data, size_t length) {
  for (const Pattern& pattern : kPatterns) {
    bool all = true;
    for (int k = 0; k < 5 && all; ++k) {
      const size_t at = static_cast<size_t>(pattern.syncOffset + k * pattern.packetSize);
      all = at < length && data[at] == kSyncByte;
    }
    if (all) return {pattern.syncOffset, pattern.packetSize};
  }
  return {};
}

bool ParsePacketHeader(const uint8_t* packet, PacketHeader& out) {
  if (packet[0] != kSyncByte) return false;
  out.payloadStart = (packet[1] & 0x40) != 0;
  out.pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  const int control = (packet[3] >> 4) & 0x3;
  int offset = 4;
  if (control & 0x2) offset += 1 + packet[4];  // adaptation field
  out.payloadOffset = (control & 0x1) && offset < kTsPacketSize ? offset : -1;
  return control != 0 && offset <= kTsPacketSize;
}

int PesStreamId(const uint8_t* packet, const PacketHeader& header) {
  if (!header.payloadStart || header.payloadOffset < 0 || header.payloadOffset + 4 > kTsPacketSize) return -1;
  const uint8_t* pes = packet + header.payloadOffset;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return -1;
  return pes[3];
}

bool StartsKeyFrame(const uint8_t* packet, const PacketHeader& header) {
  if (!IsVideoStreamId(PesStreamId(packet, header))) return false;
  // PES header (ISO/IEC 13818-1 §2.4.3.7): 6 fixed bytes, two flag bytes,
  // PES_header_data_length, then the elementary stream.
  const int pes = header.payloadOffset;
  if (pes + 9 > kTsPacketSize || (packet[pes + 6] & 0xC0) != 0x80) return false;
  const int start = pes + 9 + packet[pes + 8];
  for (int i = start; i + 4 < kTsPacketSize; ++i) {
    if (packet[i] != 0 || packet[i + 1] != 0 || packet[i + 2] != 1) continue;
    const uint8_t nal = packet[i + 3];
    const uint8_t next = packet[i + 4];
    if (nal == 0xB3) return true;  // MPEG-2 sequence_header_code
    // H.264 (ITU-T H.264 §7.3.1): forbidden bit clear, type 5 IDR or 7 SPS.
    const int avcType = nal & 0x1F;
    if ((nal & 0x80) == 0 && (avcType == 5 || avcType == 7)) return true;
    // H.265 (ITU-T H.265 §7.3.1.2): two-byte header, layer 0, temporal id 0;
    // IRAP pictures are types 16 to 21, VPS 32, SPS 33.
    const int hevcType = (nal >> 1) & 0x3F;
    if ((nal & 0x81) == 0 && next == 0x01 && ((hevcType >= 16 && hevcType <= 21) || hevcType == 32 || hevcType == 33))
      return true;
  }
  return false;
}

}  // namespace ts
