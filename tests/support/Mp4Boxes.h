// Builders of ISO base media boxes (ISO/IEC 14496-12) for tests: each field
// of a box is written with a comment, so a fixture reads like the standard.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "support/ByteBuilder.h"

namespace testing_support::mp4boxes {

using Bytes = std::vector<uint8_t>;

// A box with a 32-bit size.
inline Bytes Box(const char (&type)[5], const Bytes& payload) {
  return ByteBuilder().u32(uint32_t(8 + payload.size())).fourcc(type).bytes(payload);
}
// A box whose header carries a 64-bit size (size field 1), with any size.
inline Bytes Box64(const char (&type)[5], uint64_t size, const Bytes& payload) {
  return ByteBuilder().u32(1).fourcc(type).u64(size).bytes(payload);
}
// Only the 16-byte header of a box of the given total size.
inline Bytes Open64(const char* type, uint64_t size) {
  return ByteBuilder().u32(1).bytes({uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])}).u64(size);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Mdhd0(uint32_t timeScale, uint32_t duration) {
  return Box("mdhd", ByteBuilder()
                         .u32(0)  // version 0, flags
                         .u32(0)  // creation time
                         .u32(0)  // modification time
                         .u32(timeScale)
                         .u32(duration)
                         .u16(0x55C4)  // language "und"
                         .u16(0));     // quality
}

inline Bytes Stsd(const Bytes& entry) {
  return Box("stsd", Cat({ByteBuilder().u32(0).u32(1), entry}));  // version/flags, one entry
}

inline Bytes VisualEntry(const char (&type)[5], const char (&configType)[5], const Bytes& config, uint16_t width,
                         uint16_t height) {
  return Box(type, Cat({ByteBuilder()
                            .repeat(0, 6)   // reserved
                            .u16(1)         // data reference index
                            .repeat(0, 16)  // pre-defined, reserved
                            .u16(width)
                            .u16(height)
                            .u32(0x00480000)  // 72 dpi horizontally
                            .u32(0x00480000)  // and vertically
                            .u32(0)           // reserved
                            .u16(1)           // frame count
                            .repeat(0, 32)    // compressor name
                            .u16(0x18)        // depth
                            .u16(0xFFFF),     // pre-defined
                        Box(configType, config)}));
}

// esds with an AudioSpecificConfig (ISO/IEC 14496-1 §7.2.6.5 / §7.2.6.6).
inline Bytes Esds(const Bytes& asc) {
  return Box("esds", ByteBuilder()
                         .u32(0)  // version, flags
                         .u8(3)
                         .u8(uint8_t(23 + asc.size()))  // ES_Descriptor, length
                         .u16(1)
                         .u8(0)  // ES_ID, flags
                         .u8(4)
                         .u8(uint8_t(15 + asc.size()))  // DecoderConfigDescriptor
                         .u8(0x40)                      // object type: MPEG-4 audio
                         .u8(0x15)
                         .u24(0)       // audio stream, buffer size
                         .u32(128000)  // max bitrate
                         .u32(96000)   // average bitrate
                         .u8(5)
                         .u8(uint8_t(asc.size()))  // DecoderSpecificInfo
                         .bytes(asc)
                         .u8(6)
                         .u8(1)
                         .u8(2));  // SLConfigDescriptor
}

inline Bytes SoundEntry(const char (&type)[5], uint16_t version, uint16_t channels, uint16_t bits, uint16_t rate,
                        const Bytes& children) {
  // QuickTime version 2 keeps fixed placeholders in the version 0 fields.
  const bool v2 = version == 2;
  ByteBuilder entry;
  entry
      .repeat(0, 6)  // reserved
      .u16(1)        // data reference index
      .u16(version)
      .u16(0)  // revision
      .u32(0)  // vendor
      .u16(v2 ? 3 : channels)
      .u16(v2 ? 16 : bits)
      .u16(v2 ? 0xFFFE : 0)  // compression id
      .u16(0)                // packet size
      .u16(v2 ? 1 : rate)
      .u16(0);                                             // fraction
  if (version == 1) entry.u32(1024).u32(0).u32(4).u32(2);  // QuickTime version 1 fields
  if (v2) {
    const double exactRate = rate;
    uint64_t rateBits = 0;
    std::memcpy(&rateBits, &exactRate, sizeof rateBits);
    entry.u32(72).u64(rateBits).u32(channels).u32(0x7F000000).u32(bits).u32(0xC).u32(channels * bits / 8).u32(1);
  }
  return Box(type, Cat({entry, children}));
}

inline Bytes Table(const char (&type)[5], uint32_t count, const std::vector<uint32_t>& words) {
  ByteBuilder b;
  b.u32(0).u32(count);
  for (uint32_t w : words) b.u32(w);
  return Box(type, b);
}

inline Bytes Co64(const std::vector<uint64_t>& offsets) {
  ByteBuilder b;
  b.u32(0).u32(uint32_t(offsets.size()));
  for (uint64_t o : offsets) b.u64(o);
  return Box("co64", b);
}

inline Bytes Stsz(uint32_t constant, uint32_t count, const std::vector<uint32_t>& sizes) {
  ByteBuilder b;
  b.u32(0).u32(constant).u32(count);
  for (uint32_t s : sizes) b.u32(s);
  return Box("stsz", b);
}

inline Bytes Track(const Bytes& mdhd, const Bytes& stblChildren) {
  return Box("trak", Box("mdia", Cat({mdhd, Box("minf", Box("stbl", stblChildren))})));
}

inline Bytes File(const Bytes& tracks) {
  return Cat({Box("ftyp", ByteBuilder().fourcc("isom").u32(0)), Box("moov", tracks)});
}

const Bytes kAvcC = {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE0, 0x00};  // version 1, High@3.1, no sets

// hvcC (ISO/IEC 14496-15 §8.3.3.1) with no parameter-set arrays.
inline Bytes MinimalHvcC() {
  return ByteBuilder()
      .u8(1)            // configurationVersion
      .u8(0x01)         // profile space 0, tier 0, Main profile
      .u32(0x60000000)  // profile compatibility flags
      .u32(0)
      .u16(0)       // constraint indicator flags
      .u8(93)       // level 3.1
      .u16(0xF000)  // min_spatial_segmentation_idc
      .u8(0xFC)     // parallelismType
      .u8(0xFD)     // chroma 4:2:0
      .u8(0xF8)     // luma bit depth 8
      .u8(0xF8)     // chroma bit depth 8
      .u16(0)       // avgFrameRate
      .u8(0x0F)     // 1 temporal layer, nested, 4-byte lengths
      .u8(0);       // numOfArrays
}

}  // namespace testing_support::mp4boxes
