// Reading primitives and the box-family readers shared by the box reader's
// source files. Not part of the reader's interface.
#pragma once

#include <cstdint>

#include "mp4/Mp4BoxReader.h"

namespace media::mp4::box {

// Reads length bytes; position advances by the bytes requested. A short read
// marks the reader (readFailed) and returns false.
bool readBytes(Mp4BoxReader* r, void* buffer, uint32_t length);
uint8_t readU8(Mp4BoxReader* r);
uint16_t readU16(Mp4BoxReader* r);
uint32_t readU24(Mp4BoxReader* r);
uint32_t readU32(Mp4BoxReader* r);
uint64_t readU64(Mp4BoxReader* r);
// Moves the position on, saturating at 2^63 - 1 (no reading, no seek).
void advancePosition(Mp4BoxReader* r, uint64_t count);
// Skips forward by seeking (no reading).
void skip(Mp4BoxReader* r, uint64_t count);
void setPosition(Mp4BoxReader* r, int64_t position);
// MPEG-4 descriptor length (ISO/IEC 14496-1 §8.3.3): up to four 7-bit groups.
uint32_t readDescriptorLength(Mp4BoxReader* r);

struct BoxHeader {
  int64_t start = 0;
  uint64_t size = 0;        // whole box, header included
  uint32_t headerSize = 0;  // 8, or 16 with a 64-bit size
  uint8_t code = 0;
  uint64_t payload() const { return size - headerSize; }
  int64_t end() const { return start + static_cast<int64_t>(size); }
};

// Reads a header at the current position. False at the end of the data and
// for a size that cannot be a box here: below its own header, or one that
// would carry the position past 2^63 (a walk on such a size could never end).
bool readBoxHeader(Mp4BoxReader* r, BoxHeader* header);

// Box families, each called with the position just after the header.
void readMdhd(Mp4BoxReader* r, Mp4BoxTrack* track);
void readTkhd(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box);
void readHdlr(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box);
// Keeps the first sample entry's type and, up to kMaxKeptSampleEntry bytes, the entry itself.
void keepSampleEntry(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& entry, int64_t limit);
void readMvhd(Mp4BoxReader* r);
void readStsd(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box);
void readStts(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box);
void readStsz(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box);
void readStsc(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box);
void readChunkOffsets(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box, bool wide);
void readCtts(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box);
// Fragmented files: the trex defaults in mvex, and a movie fragment whose
// samples join the tables of the tracks it names.
void readMvex(Mp4BoxReader* r, const BoxHeader& box);
void readMoof(Mp4BoxReader* r, const BoxHeader& box);

// Where a sample lies: its chunk (1-based) and the chunk's first sample.
bool chunkOfSample(const Mp4BoxTrack& track, uint32_t sample, uint32_t* chunk, uint32_t* chunkFirstSample);
uint64_t chunkOffset(const Mp4BoxTrack& track, uint32_t chunk);
uint64_t sampleOffset(const Mp4BoxTrack& track, uint32_t sample);
// How many samples the stsc runs place in the chunks that stco/co64 lists.
uint32_t samplesInChunkTable(const Mp4BoxTrack& track);

}  // namespace media::mp4::box
