// A small reader of ISO base media (ISO/IEC 14496-12) and QuickTime files.
// It walks the box tree of a healthy sample once, keeps each track's sample
// tables and sample-entry parameters, and then answers queries and reads
// single samples. It reaches the file only through the caller's callbacks.
//
// Every count and size read from the file is checked against the bytes its
// box can hold before anything is allocated, and tables grow only as their
// bytes actually arrive, so a box that claims more than the file holds costs
// nothing: the table is dropped and the walk goes on or ends.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace media::mp4 {

struct Mp4BoxCallbacks {
  // Reads up to length bytes; returns the count actually read.
  uint32_t (*read)(void* userData, void* buffer, uint32_t length) = nullptr;
  uint32_t (*write)(void* userData, void* buffer, uint32_t length) = nullptr;  // never called
  // Moves to an absolute position; returns 0.
  uint32_t (*seek)(void* userData, uint64_t position) = nullptr;
  uint32_t (*truncate)(void* userData) = nullptr;  // never called
  void* userData = nullptr;
};

// 8-bit codes of the box types; below 128 containers, from 128 leaves.
enum Mp4BoxCode : uint8_t {
  kBoxMoov = 1,
  kBoxTrak = 2,
  kBoxEdts = 3,
  kBoxMdia = 4,
  kBoxMinf = 5,
  kBoxStbl = 6,
  kBoxUdta = 7,
  kBoxIlst = 8,
  kBoxWave = 26,
  kBoxFirstLeaf = 128,
  kBoxFtyp = 129,
  kBoxMdat = 130,
  kBoxMvhd = 131,
  kBoxMdhd = 134,
  kBoxStsd = 138,
  kBoxStts = 139,
  kBoxStsz = 140,
  kBoxStco = 142,
  kBoxStsc = 143,
  kBoxMp4a = 144,
  kBoxMp4v = 145,
  kBoxMp4s = 146,
  kBoxEsds = 147,
  kBoxCtts = 151,
  kBoxAvc1 = 175,  // also avc3, dvav, dva1
  kBoxAvcC = 176,
  kBoxHvc1 = 177,  // also hev1, dvh1, dvhe
  kBoxHvcC = 178,
  kBoxSowt = 179,
  kBoxTwos = 180,
  kBoxTmcd = 181,
  kBoxCo64 = 182,
  kBoxLpcm = 183,  // QuickTime linear PCM, described by a version-2 sound entry
  kBoxIn24 = 184,  // QuickTime 24-bit PCM, big-endian unless an enda box says otherwise
  kBoxEnda = 185,
  kBoxTkhd = 132,
  kBoxHdlr = 186,
  kBoxProRes = 187,  // apco, apcs, apcn, apch, ap4h, ap4x
  kBoxMoof = 188,    // read whole, not walked: its samples join the tables
  kBoxMvex = 189,
  kBoxUnknown = 255,
};

// Maps a four-character type to its code (kBoxUnknown for any other type).
uint8_t Mp4BoxCodeOf(const uint8_t type[4]);

// Format flags of a QuickTime version-2 (linear PCM) sound entry.
constexpr uint32_t kLinearPcmFloat = 1;
constexpr uint32_t kLinearPcmBigEndian = 2;
constexpr uint32_t kLinearPcmSignedInteger = 4;

enum Mp4TrackType : int32_t { kTrackOther = 0, kTrackAudio = 1, kTrackVideo = 2, kTrackSystem = 3 };

struct Mp4BoxTrack {
  int32_t type = kTrackOther;
  int32_t channelCount = 0;
  int32_t sampleSize = 0;  // bits per sample of the sound entry
  uint16_t sampleRate = 0;
  uint32_t pcmFormatFlags = 0;  // version-2 sound entries: kLinearPcm* flags
  int32_t audioObjectType = 0;
  uint8_t audioEntryCode = 0;
  uint8_t videoEntryCode = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t sampleDescriptionCount = 0;

  // stsz
  uint32_t constantSampleSize = 0;
  uint32_t sampleCount = 0;
  std::vector<uint32_t> sampleSizes;
  // stts (the first one of the track)
  bool sttsRead = false;
  std::vector<uint32_t> sttsSampleCounts;
  std::vector<uint32_t> sttsSampleDeltas;
  // stsc
  std::vector<uint32_t> stscFirstChunks;
  std::vector<uint32_t> stscSamplesPerChunk;
  std::vector<uint32_t> stscDescriptionIndexes;
  // stco (widened) or co64
  std::vector<uint64_t> chunkOffsets;
  // ctts (the first one of the track)
  bool cttsRead = false;
  std::vector<uint32_t> cttsSampleCounts;
  std::vector<uint32_t> cttsSampleOffsets;

  // avcC / hvcC payload, or the DecoderSpecificInfo of esds
  std::vector<uint8_t> decoderConfig;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  uint32_t timeScale = 0;
  uint64_t duration = 0;

  // tkhd: how the picture is shown (ISO/IEC 14496-12 §8.3.2), the nine
  // matrix values in file order (a b u c d v x y w); identity until read.
  bool matrixRead = false;
  std::array<int32_t, 9> matrix = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  // mdhd: the language as three packed 5-bit letters (ISO 639-2/T), or a
  // QuickTime Macintosh language code below 0x400.
  uint16_t language = 0;
  // hdlr: the handler type ('vide', 'soun', 'meta', ...) and its name.
  uint32_t handlerType = 0;
  std::string handlerName;
  // stsd: the first sample entry's type and, when it is small, the whole entry box.
  uint32_t entryType = 0;
  std::vector<uint8_t> sampleEntry;

  // tkhd: the ID that a fragment's track box names; trex: the defaults its
  // samples fall back on. A fragmented file's samples join the tables above.
  uint32_t trackId = 0;
  uint32_t fragmentDefaultDuration = 0;
  uint32_t fragmentDefaultSize = 0;
};

constexpr int32_t kMp4MaxTracks = 1024;
// Largest table the reader keeps (2^22 entries).
constexpr uint32_t kMp4MaxTableEntries = 4194304;

struct Mp4BoxReader {
  Mp4BoxCallbacks* callbacks = nullptr;
  int64_t position = 0;
  bool readFailed = false;  // a read came back short: the file ends there
  int32_t moovSeen = 0;
  int64_t moovOffset = 0;
  int64_t moovSize = 0;
  uint8_t lastBoxType = 0;
  uint64_t fileSize = 0;  // sum of the top-level box sizes
  uint32_t fileTimeScale = 0;
  uint32_t fileDuration = 0;
  std::vector<std::unique_ptr<Mp4BoxTrack>> tracks;  // at most kMp4MaxTracks
};

// Walks the file from the callbacks' current position (0 for a fresh stream).
// Returns null only when memory for a track record cannot be had.
Mp4BoxReader* mp4ff_open_read(Mp4BoxCallbacks* callbacks);
void mp4ff_close(Mp4BoxReader* reader);

// Queries return 0 (or an empty result) for a track index out of range.
int32_t mp4ff_total_tracks(const Mp4BoxReader* reader);
int32_t mp4ff_get_track_type(const Mp4BoxReader* reader, int32_t track);
uint8_t mp4ff_get_audio_atom_type(const Mp4BoxReader* reader, int32_t track);
uint8_t mp4ff_get_video_atom_type(const Mp4BoxReader* reader, int32_t track);
// Copies the track's decoder configuration into *config (empty when it has
// none). 0 on success, 1 for a track index out of range or no memory.
int32_t mp4ff_get_decoder_config(const Mp4BoxReader* reader, int32_t track, std::vector<uint8_t>* config);
uint16_t mp4ff_get_video_width(const Mp4BoxReader* reader, int32_t track);
uint16_t mp4ff_get_video_height(const Mp4BoxReader* reader, int32_t track);
int32_t mp4ff_get_sample_size(const Mp4BoxReader* reader, int32_t track);
int32_t mp4ff_get_channel_count(const Mp4BoxReader* reader, int32_t track);
uint16_t mp4ff_get_sample_rate(const Mp4BoxReader* reader, int32_t track);
uint32_t mp4ff_get_pcm_format_flags(const Mp4BoxReader* reader, int32_t track);
uint32_t mp4ff_time_scale(const Mp4BoxReader* reader, int32_t track);
uint64_t mp4ff_get_track_duration(const Mp4BoxReader* reader, int32_t track);
// Sum of the stts sample counts (saturating at 2^32 - 1); 0 without stts.
uint32_t mp4ff_num_samples(const Mp4BoxReader* reader, int32_t track);
// How many samples of a track have each duration (stts), the last sample
// left out: cameras often hold the last frame longer.
std::map<uint32_t, uint64_t> mp4ff_samples_per_duration(const Mp4BoxReader* reader, int32_t track);
// Samples that every table describes (time, size and place): what a loop
// that reads samples may visit. Never more than mp4ff_num_samples.
uint32_t mp4ff_num_readable_samples(const Mp4BoxReader* reader, int32_t track);
// The stsc table: 0, -1 when it is missing, 1 for a track out of range.
// The arrays point into the reader and live as long as it does.
int32_t mp4ff_get_chunk_to_sample(const Mp4BoxReader* reader, int32_t track, uint32_t* count,
                                  const uint32_t** firstChunks, const uint32_t** samplesPerChunk);
// Size of one sample in bytes; 0 when no size is known.
uint32_t mp4ff_read_sample_getsize(const Mp4BoxReader* reader, int32_t track, uint32_t sample);
// File offset of one sample, or 0 when its chunk cannot be found.
uint64_t mp4ff_sample_offset(const Mp4BoxReader* reader, int32_t track, uint32_t sample);
// Reads one sample into buffer; returns the bytes read, 0 when its size is 0
// or larger than bufferSize.
uint32_t mp4ff_read_sample_v2(Mp4BoxReader* reader, int32_t track, uint32_t sample, uint8_t* buffer,
                              uint32_t bufferSize);

}  // namespace media::mp4
