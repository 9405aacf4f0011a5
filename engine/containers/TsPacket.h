// MPEG transport stream packets (ISO/IEC 13818-1 §2.4.3): 188 bytes that
// start with the sync byte 0x47, stored either bare, behind a 4-byte time
// code (192-byte M2TS), or with 16 more bytes (204-byte captures).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ts {

constexpr uint8_t kSyncByte = 0x47;
constexpr int kTsPacketSize = 188;

struct PacketLayout {
  int syncOffset = 4;    // where the sync byte lies inside one stored packet
  int packetSize = 192;  // length of one stored packet
};

// The layout whose sync bytes stand at the first five packet positions of
// `data`; the 192-byte layout with a 4-byte prefix when none fits.
PacketLayout DetectLayout(const uint8_t* data, size_t length);

struct PacketHeader {
  uint16_t pid = 0;
  bool payloadStart = false;  // payload_unit_start_indicator
  int payloadOffset = -1;     // first payload byte inside the 188 bytes; -1 when none
};

// Reads the 4-byte header and the adaptation field length of the 188 bytes
// at `packet`; false when the packet is not well formed.
bool ParsePacketHeader(const uint8_t* packet, PacketHeader& out);

// The stream_id of the PES that starts in this packet, -1 when none does.
int PesStreamId(const uint8_t* packet, const PacketHeader& header);
inline bool IsVideoStreamId(int streamId) {
  return streamId >= 0xE0 && streamId <= 0xEF;
}

// True when the video PES that starts in this packet starts at a point a
// decoder can begin from: its first bytes hold an H.264 SPS or IDR slice, an
// H.265 parameter set or IRAP picture, or an MPEG-2 sequence header.
bool StartsKeyFrame(const uint8_t* packet, const PacketHeader& header);

}  // namespace ts
