/*
 * Maps four-character box types to the 8-bit codes and provides the reading primitives that keep
 * the reader's position in step with the callbacks' stream. readBytes zero-fills a short read and
 * sets readFailed, so the integer readers built on it return zeros past the end and callers test
 * readFailed instead of each result. readBoxHeader builds on these to decode 32- and 64-bit box
 * sizes and to reject sizes that a walk could not step over.
 */
#include "mp4/Mp4BoxStream.h"

#include <cstring>
#include <limits>

namespace media::mp4 {

namespace {

// The five-byte array holds the type and the literal's terminating NUL; only the first four bytes
// are compared.
struct CodeEntry {
  char type[5];
  uint8_t code;
};

// '\xA9' is the © that opens the iTunes-style metadata keys.
constexpr CodeEntry kCodes[] = {
    {"moov", 1},
    {"trak", 2},
    {"edts", 3},
    {"mdia", 4},
    {"minf", 5},
    {"stbl", 6},
    {"udta", 7},
    {"ilst", 8},
    {"\xA9nam", 9},
    {"\xA9"
     "ART",
     10},
    {"\xA9wrt", 11},
    {"\xA9"
     "alb",
     12},
    {"\xA9"
     "day",
     13},
    {"\xA9too", 14},
    {"\xA9"
     "cmt",
     15},
    {"\xA9gen", 16},
    {"trkn", 17},
    {"disk", 18},
    {"cpil", 19},
    {"gnre", 20},
    {"tmpo", 21},
    {"covr", 22},
    {"drms", 23},
    {"sinf", 24},
    {"schi", 25},
    {"wave", 26},
    {"ftyp", 129},
    {"mdat", 130},
    {"mvhd", 131},
    {"tkhd", 132},
    {"tref", 133},
    {"mdhd", 134},
    {"vmhd", 135},
    {"smhd", 136},
    {"hmhd", 137},
    {"stsd", 138},
    {"stts", 139},
    {"stsz", 140},
    {"stz2", 141},
    {"stco", 142},
    {"stsc", 143},
    {"mp4a", 144},
    {"mp4v", 145},
    {"mp4s", 146},
    {"esds", 147},
    {"meta", 148},
    {"name", 149},
    {"data", 150},
    {"ctts", 151},
    {"frma", 152},
    {"iviv", 153},
    {"priv", 154},
    {"user", 155},
    {"key ", 156},
    {"aART", 157},
    {"\xA9grp", 158},
    {"\xA9lyr", 159},
    {"desc", 160},
    {"tvnn", 161},
    {"tvsh", 162},
    {"tven", 163},
    {"sonm", 164},
    {"soal", 165},
    {"soar", 166},
    {"soaa", 167},
    {"soco", 168},
    {"sosn", 169},
    {"tvsn", 170},
    {"tves", 171},
    {"pcst", 172},
    {"free", 173},
    {"skip", 174},
    // Parameter sets in the stream (avc3, hev1) and Dolby Vision over either
    // codec (dvav, dva1, dvh1, dvhe) store their frames as avc1 and hvc1 do.
    {"avc1", 175},
    {"avc3", 175},
    {"dvav", 175},
    {"dva1", 175},
    {"avcC", 176},
    {"hvc1", 177},
    {"hev1", 177},
    {"dvh1", 177},
    {"dvhe", 177},
    {"hvcC", 178},
    {"sowt", 179},
    {"twos", 180},
    {"tmcd", 181},
    {"co64", 182},
    {"lpcm", 183},
    {"in24", 184},
    {"enda", 185},
    {"hdlr", 186},
    // ProRes in QuickTime: each profile has its own entry name.
    {"apco", 187},
    {"apcs", 187},
    {"apcn", 187},
    {"apch", 187},
    {"ap4h", 187},
    {"ap4x", 187},
    {"moof", 188},
    {"mvex", 189},
};

}  // namespace

// A linear scan that returns the first match; several types share a code. An unknown type gets
// 255, a leaf code, so it is skipped rather than walked.
uint8_t Mp4BoxCodeOf(const uint8_t type[4]) {
  for (const CodeEntry& entry : kCodes) {
    if (std::memcmp(entry.type, type, 4) == 0) return entry.code;
  }
  return kBoxUnknown;
}

namespace box {

void advancePosition(Mp4BoxReader* r, uint64_t count) {
  // room is the distance to INT64_MAX: at INT64_MAX - 10, a count of 100 moves the position by 10.
  const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - r->position);
  r->position += static_cast<int64_t>(count < room ? count : room);
}

bool readBytes(Mp4BoxReader* r, void* buffer, uint32_t length) {
  const uint32_t got = r->callbacks->read(r->callbacks->userData, buffer, length);
  // The position advances by the length requested even on a short read, so box end arithmetic
  // stays consistent.
  advancePosition(r, length);
  if (got < length) {
    // Zeroing the unread tail makes values read past the end 0 rather than leftover bytes.
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, length - got);
    r->readFailed = true;
    return false;
  }
  return true;
}

namespace {
uint64_t readBigEndian(Mp4BoxReader* r, uint32_t length) {
  uint8_t bytes[8];
  readBytes(r, bytes, length);
  uint64_t value = 0;
  // length is at most 8. For example, the bytes 00 00 01 2C give 300.
  for (uint32_t i = 0; i < length; ++i) value = (value << 8) | bytes[i];
  return value;
}
}  // namespace

uint8_t readU8(Mp4BoxReader* r) {
  return static_cast<uint8_t>(readBigEndian(r, 1));
}
uint16_t readU16(Mp4BoxReader* r) {
  return static_cast<uint16_t>(readBigEndian(r, 2));
}
uint32_t readU24(Mp4BoxReader* r) {
  return static_cast<uint32_t>(readBigEndian(r, 3));
}
uint32_t readU32(Mp4BoxReader* r) {
  return static_cast<uint32_t>(readBigEndian(r, 4));
}
uint64_t readU64(Mp4BoxReader* r) {
  return readBigEndian(r, 8);
}

void setPosition(Mp4BoxReader* r, int64_t position) {
  // The seek's return value is ignored; the position is taken to be the one requested.
  r->callbacks->seek(r->callbacks->userData, static_cast<uint64_t>(position));
  r->position = position;
}

void skip(Mp4BoxReader* r, uint64_t count) {
  // The seek goes to the clamped position, not to position plus count.
  advancePosition(r, count);
  setPosition(r, r->position);
}

uint32_t readDescriptorLength(Mp4BoxReader* r) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = readU8(r);
    // Each byte adds 7 bits and a set high bit means another follows; 0x81 0x10 gives (1 << 7) |
    // 0x10 = 144. At most four bytes are read, so the length fits in 28 bits.
    length = (length << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  return length;
}

bool readBoxHeader(Mp4BoxReader* r, BoxHeader* header) {
  header->start = r->position;
  uint8_t bytes[8];
  if (!readBytes(r, bytes, 8)) return false;
  header->size = (uint64_t{bytes[0]} << 24) | (uint64_t{bytes[1]} << 16) | (uint64_t{bytes[2]} << 8) | bytes[3];
  header->code = Mp4BoxCodeOf(bytes + 4);
  header->headerSize = 8;
  // A 32-bit size of 1 means a 64-bit size follows the type, making the header 16 bytes.
  if (header->size == 1) {
    header->size = readU64(r);
    header->headerSize = 16;
    if (r->readFailed) return false;
  }
  // A size of 0 (box to end of file) or below the header is rejected, because such a box would
  // never move the walk forward.
  if (header->size < header->headerSize) return false;
  // The check keeps header.end() within int64.
  const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - header->start);
  return header->size <= room;
}

}  // namespace box
}  // namespace media::mp4
