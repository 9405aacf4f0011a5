/*
 * mp4ff_open_read walks the top-level boxes once. It records where the moov box lies, reads a moof
 * whole, and descends into every container through walkContainer. Each trak opens a new track
 * record, and interpretLeaf hands each leaf box to its box reader, filling the most recently
 * opened track. After the walk the queries find a track by index through trackAt and return 0 or
 * an error code for an index out of range. mp4ff_read_sample_v2 combines the size, chunk and
 * offset lookups with a seek and a read through the callbacks.
 */
#include "mp4/Mp4BoxReader.h"

#include <algorithm>
#include <map>
#include <new>

#include "mp4/Mp4BoxStream.h"

namespace media::mp4 {

namespace {

// Real files nest a handful of levels; a hostile one could nest a container
// in every 8 bytes and exhaust the stack.
constexpr int kMaxDepth = 32;

// Leaf tables always land in the track opened last; null before the first trak, so such leaves are
// dropped.
Mp4BoxTrack* lastTrack(Mp4BoxReader* r) {
  return r->tracks.empty() ? nullptr : r->tracks.back().get();
}

// mvhd and mvex describe the whole movie, so they are handled before any track is needed.
void interpretLeaf(Mp4BoxReader* r, const box::BoxHeader& header) {
  if (header.code == kBoxMvhd) {
    box::readMvhd(r);
    return;
  }
  if (header.code == kBoxMvex) {
    box::readMvex(r, header);
    return;
  }
  Mp4BoxTrack* track = lastTrack(r);
  if (!track) return;
  switch (header.code) {
    case kBoxMdhd:
      box::readMdhd(r, track);
      break;
    case kBoxTkhd:
      box::readTkhd(r, track, header);
      break;
    case kBoxHdlr:
      box::readHdlr(r, track, header);
      break;
    case kBoxStsd:
      box::readStsd(r, track, header);
      break;
    case kBoxStts:
      box::readStts(r, track, header);
      break;
    case kBoxStsz:
      box::readStsz(r, track, header);
      break;
    case kBoxStsc:
      box::readStsc(r, track, header);
      break;
    case kBoxStco:
      box::readChunkOffsets(r, track, header, false);
      break;
    case kBoxCo64:
      box::readChunkOffsets(r, track, header, true);
      break;
    case kBoxCtts:
      box::readCtts(r, track, header);
      break;
    default:
      break;
  }
}

// Returns false when a track record could not be allocated.
bool walkContainer(Mp4BoxReader* r, uint64_t payload, int depth) {
  // walked sums the children's declared sizes, so the loop stops once they cover the payload, even
  // when the last child claims more than is left.
  uint64_t walked = 0;
  while (walked < payload && !r->readFailed) {
    box::BoxHeader header;
    // A header that cannot be a box ends this container; the caller still seeks to this
    // container's own end.
    if (!box::readBoxHeader(r, &header)) break;
    walked += header.size;
    // A container deeper than kMaxDepth is neither walked nor interpreted, because its code is
    // below kBoxFirstLeaf: it is skipped whole.
    bool walkChildren = header.code < kBoxFirstLeaf && depth < kMaxDepth;
    if (header.code == kBoxTrak) {
      if (r->tracks.size() < static_cast<size_t>(kMp4MaxTracks)) {
        // A failed nothrow allocation returns false up to mp4ff_open_read, which closes the reader
        // and returns null.
        Mp4BoxTrack* track = new (std::nothrow) Mp4BoxTrack();
        if (!track) return false;
        r->tracks.emplace_back(track);
      } else {
        walkChildren = false;  // its tables would land in another track
      }
    }
    if (walkChildren) {
      if (!walkContainer(r, header.payload(), depth + 1)) return false;
    } else if (header.code >= kBoxFirstLeaf) {
      interpretLeaf(r, header);
    }
    // Seeking to the box's end makes the walk independent of how many bytes a box reader consumed
    // or skipped.
    box::setPosition(r, header.end());
  }
  return true;
}

const Mp4BoxTrack* trackAt(const Mp4BoxReader* r, int32_t track) {
  if (!r || track < 0 || static_cast<size_t>(track) >= r->tracks.size()) return nullptr;
  return r->tracks[static_cast<size_t>(track)].get();
}

}  // namespace

// Both read and seek are required; write and truncate are never used.
Mp4BoxReader* mp4ff_open_read(Mp4BoxCallbacks* callbacks) {
  if (!callbacks || !callbacks->read || !callbacks->seek) return nullptr;
  Mp4BoxReader* r = new (std::nothrow) Mp4BoxReader();
  if (!r) return nullptr;
  r->callbacks = callbacks;
  // A bad_alloc thrown anywhere during the walk, for example while a table grows, closes the
  // reader and yields null.
  try {
    box::BoxHeader header;
    while (!r->readFailed && box::readBoxHeader(r, &header)) {
      r->fileSize += header.size;
      r->lastBoxType = header.code;
      // A moov with no payload is not recorded; a later moov that has one replaces the earlier
      // record.
      if (header.code == kBoxMoov && header.size > header.headerSize) {
        r->moovSeen = 1;
        r->moovOffset = header.start;
        r->moovSize = static_cast<int64_t>(header.size);
      }
      if (header.code == kBoxMoof) box::readMoof(r, header);
      // Only containers are walked at the top level. Leaves such as ftyp or mdat are passed over,
      // and a moof, whose code is a leaf code, is handled by readMoof above.
      if (header.code < kBoxFirstLeaf && !walkContainer(r, header.payload(), 1)) {
        mp4ff_close(r);
        return nullptr;
      }
      box::setPosition(r, header.end());
    }
  } catch (const std::bad_alloc&) {
    mp4ff_close(r);
    return nullptr;
  }
  return r;
}

// The tracks are freed by their unique_ptr owners; deleting null does nothing.
void mp4ff_close(Mp4BoxReader* reader) {
  delete reader;
}

int32_t mp4ff_total_tracks(const Mp4BoxReader* reader) {
  return reader ? static_cast<int32_t>(reader->tracks.size()) : 0;
}

int32_t mp4ff_get_track_type(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->type : 0;
}

uint8_t mp4ff_get_audio_atom_type(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->audioEntryCode : 0;
}

uint8_t mp4ff_get_video_atom_type(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->videoEntryCode : 0;
}

int32_t mp4ff_get_decoder_config(const Mp4BoxReader* reader, int32_t track, std::vector<uint8_t>* config) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t || !config) return 1;
  // The copy can throw bad_alloc; *config is then cleared and 1 returned.
  try {
    *config = t->decoderConfig;
  } catch (const std::bad_alloc&) {
    config->clear();
    return 1;
  }
  return 0;
}

uint16_t mp4ff_get_video_width(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->width : 0;
}

uint16_t mp4ff_get_video_height(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->height : 0;
}

int32_t mp4ff_get_sample_size(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->sampleSize : 0;
}

int32_t mp4ff_get_channel_count(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->channelCount : 0;
}

uint16_t mp4ff_get_sample_rate(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->sampleRate : 0;
}

uint32_t mp4ff_get_pcm_format_flags(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->pcmFormatFlags : 0;
}

uint32_t mp4ff_time_scale(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->timeScale : 0;
}

uint64_t mp4ff_get_track_duration(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? t->duration : 0;
}

uint32_t mp4ff_num_samples(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t) return 0;
  uint64_t total = 0;
  // The sum is taken in 64 bits and then clamped: two entries of 3,000,000,000 samples give 6e9,
  // returned as 4294967295.
  for (uint32_t count : t->sttsSampleCounts) total += count;
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

std::map<uint32_t, uint64_t> mp4ff_samples_per_duration(const Mp4BoxReader* reader, int32_t track) {
  std::map<uint32_t, uint64_t> samples;
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t) return samples;
  const size_t entries = std::min(t->sttsSampleCounts.size(), t->sttsSampleDeltas.size());
  // Counts are added per delta over the entries both stts lists have, so repeated deltas merge.
  for (size_t i = 0; i < entries; ++i) samples[t->sttsSampleDeltas[i]] += t->sttsSampleCounts[i];
  // Searching from the end, the last entry with a nonzero count gives up one sample. For stts
  // {(29,1001),(1,2002)} the map is {1001:29, 2002:1}, and then 2002 drops to 0 and is erased,
  // leaving {1001:29}. The find always succeeds because that delta was added above.
  for (size_t i = entries; i-- > 0;) {
    if (t->sttsSampleCounts[i] == 0) continue;
    auto last = samples.find(t->sttsSampleDeltas[i]);
    if (--last->second == 0) samples.erase(last);
    break;
  }
  return samples;
}

uint32_t mp4ff_num_readable_samples(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t) return 0;
  // One stts entry can claim four billion samples and a constant stsz size
  // needs no table: without this bound a tiny file keeps readers busy for minutes.
  const uint64_t sized = t->constantSampleSize != 0 ? t->sampleCount : t->sampleSizes.size();
  return static_cast<uint32_t>(
      std::min({uint64_t{mp4ff_num_samples(reader, track)}, sized, uint64_t{box::samplesInChunkTable(*t)}}));
}

int32_t mp4ff_get_chunk_to_sample(const Mp4BoxReader* reader, int32_t track, uint32_t* count,
                                  const uint32_t** firstChunks, const uint32_t** samplesPerChunk) {
  // Every output is cleared first, so a caller sees 0 and nulls on either failure return.
  if (firstChunks) *firstChunks = nullptr;
  if (samplesPerChunk) *samplesPerChunk = nullptr;
  if (count) *count = 0;
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t) return 1;
  if (t->stscFirstChunks.empty()) return -1;
  if (count) *count = static_cast<uint32_t>(t->stscFirstChunks.size());
  if (firstChunks) *firstChunks = t->stscFirstChunks.data();
  if (samplesPerChunk) *samplesPerChunk = t->stscSamplesPerChunk.data();
  return 0;
}

uint32_t mp4ff_read_sample_getsize(const Mp4BoxReader* reader, int32_t track, uint32_t sample) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t) return 0;
  // A constant stsz size wins over the table; otherwise sample is a 0-based index into
  // sampleSizes.
  if (t->constantSampleSize != 0) return t->constantSampleSize;
  if (sample < t->sampleSizes.size()) return t->sampleSizes[sample];
  return 0;
}

uint64_t mp4ff_sample_offset(const Mp4BoxReader* reader, int32_t track, uint32_t sample) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t ? box::sampleOffset(*t, sample) : 0;
}

uint32_t mp4ff_read_sample_v2(Mp4BoxReader* reader, int32_t track, uint32_t sample, uint8_t* buffer,
                              uint32_t bufferSize) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t || !buffer) return 0;
  const uint32_t size = mp4ff_read_sample_getsize(reader, track, sample);
  if (size == 0 || size > bufferSize) return 0;
  // A chunk past the end of the chunk table has no place in the file; reading
  // the last chunk's bytes again would invent samples.
  uint32_t chunk = 0;
  uint32_t chunkFirst = 0;
  // chunk is 1-based, so chunk == chunkOffsets.size() is still the last listed chunk.
  if (!box::chunkOfSample(*t, sample, &chunk, &chunkFirst) || chunk > t->chunkOffsets.size()) return 0;
  const uint64_t offset = box::sampleOffset(*t, sample);
  // An offset above INT64_MAX cannot be stored as the reader's signed position.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  box::setPosition(reader, static_cast<int64_t>(offset));
  const uint32_t got = reader->callbacks->read(reader->callbacks->userData, buffer, size);
  // The position moves by the bytes actually read, which may be fewer than size; that count is
  // returned.
  box::advancePosition(reader, got);
  return got;
}

}  // namespace media::mp4
