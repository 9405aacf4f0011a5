// What the healthy sample teaches the MP4 repair: codecs, their set-up
// records, frame-size statistics, the first bytes of frames, rate and size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mp4/AAC.h"
#include "mp4/AVCDecoderConfigurationRecord.h"
#include "mp4/CodedSound.h"
#include "mp4/HEVCDecoderConfigurationRecord.h"

namespace media::mp4 {

// The first three bytes of a frame; ordered as unsigned bytes.
using RawBlock = std::array<uint8_t, 3>;

struct WavConfig {
  uint16_t formatTag = 1;  // WAVE_FORMAT_PCM
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  uint32_t dataSize = 0;   // 0: the data chunk runs to the end of the file
  uint32_t fixedSize = 0;  // bytes of one PCM chunk
  // The track stores big-endian signed samples (QuickTime 'twos'); WAV
  // holds little-endian ones, and unsigned ones at 8 bits.
  bool bigEndian = false;
  // How the sample lays its sound out: the distinct byte sizes of its chunks
  // (the short last one left out), smallest first, and the most chunks it
  // writes in a row with no video chunk between them. Empty sizes: unknown.
  std::vector<uint32_t> chunkSizes;
  uint32_t chunksInRow = 1;
  // Where a chunk's sound starts, in seconds after the start of the video
  // frame that follows it in the file (the median over the sample): ties the
  // sound behind a gap to the picture around it.
  double chunkLead = 0;
};

struct NumericValue {
  uint32_t min = 0;
  uint32_t max = 0;
  uint32_t avg = 0;
};

// A track header's transformation matrix (ISO/IEC 14496-12 §8.3.2) in file
// order: a b u c d v x y w, 16.16 fixed point except u v w (2.30).
using DisplayMatrix = std::array<int32_t, 9>;
constexpr DisplayMatrix kIdentityMatrix = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};

// The sample's codecs, as 32-bit values: 0 none or unsupported, then the
// codecs the repair knows.
enum class VideoCodec : int32_t { kNone = 0, kAvc = 1, kHevc = 2, kProRes = 3 };
enum class AudioCodec : int32_t { kNone = 0, kAac = 1, kPcm = 2, kMp3 = 3, kAc3 = 4, kEac3 = 5, kOpus = 6, kAlac = 7 };

struct Mp4RepairConfig {
  VideoCodec videoType = VideoCodec::kAvc;
  AudioCodec audioType = AudioCodec::kAac;
  uint32_t idrMin = 0;
  uint32_t idrMax = 0;
  uint32_t idrAvg = 0;
  uint32_t nonIdrMin = 0;
  uint32_t nonIdrMax = 0;
  uint32_t nonIdrAvg = 0;
  uint64_t pcmChunkSize = 0;
  std::set<RawBlock> audioRawBlocks;
  std::set<RawBlock> videoRawBlocks;
  double frameRate = 0;
  // One frame lasts videoFrameDuration / videoTimeScale seconds (0: unknown).
  uint64_t videoTimeScale = 0;
  uint64_t videoFrameDuration = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  std::shared_ptr<AVCDecoderConfigurationRecord> avcConfig;
  std::shared_ptr<HEVCDecoderConfigurationRecord> hevcConfig;
  // The sample's avcC/hvcC payload, for a container that carries the frames as stored.
  std::vector<uint8_t> videoConfigRecord;
  // The sample's video and sound sample entry boxes, whole (empty when too
  // large to keep): an index of the repaired frames describes them with these.
  std::vector<uint8_t> videoEntry;
  std::vector<uint8_t> audioEntry;
  std::shared_ptr<AAC> aacConfig;
  std::shared_ptr<WavConfig> wavConfig;
  // H.264 unit types the sample's frames hold, bit n for type n; 0: unknown.
  uint32_t avcUnitTypes = 0;
  // The same for H.265, bit n for type n (0 to 63).
  uint64_t hevcUnitTypes = 0;
  // AAC: where a sound chunk's sound starts, in seconds of media time after
  // the decode time of the video frame that follows it in the file (PCM
  // keeps its own in wavConfig).
  double audioLead = 0;
  // The sample's edit lists: seconds of media before each track's first
  // shown moment (AAC priming, B-frame delay), when they could be read.
  bool editShiftsKnown = false;
  double videoEditShift = 0;
  double audioEditShift = 0;

  // How the sample's picture is shown: its video track's matrix. Phones
  // record portrait video as landscape pictures turned by this matrix.
  DisplayMatrix displayMatrix = kIdentityMatrix;
  // Languages (ISO 639-2/T letters; empty when none or "und") and handler
  // names of the sample's video and sound tracks.
  std::string videoLanguage;
  std::string videoHandlerName;
  std::string audioLanguage;
  std::string audioHandlerName;
  // GoPro telemetry (a 'gpmd' track): its sample entry box, whole (empty
  // when the sample has no such track), language, handler name, time scale
  // and the duration most of its samples have.
  std::vector<uint8_t> telemetryEntry;
  std::string telemetryLanguage;
  std::string telemetryHandlerName;
  uint32_t telemetryTimeScale = 0;
  uint32_t telemetrySampleDuration = 0;
  // The timecode track ('tmcd'): its sample entry box (empty when none) and
  // its one sample, the frame number at which the recording starts.
  std::vector<uint8_t> timecodeEntry;
  bool hasTimecodeStart = false;
  uint32_t timecodeStartFrame = 0;
  // The sample's other tracks, which the repair does not carry over: each
  // as its entry type and handler name, for the log.
  std::vector<std::string> droppedTracks;
  // MP3, AC-3, E-AC-3, Opus and ALAC sound: how the sample's frames look,
  // how long they last and how large they are (null for the other codecs).
  std::shared_ptr<CodedSoundConfig> codedSound;
  // The smallest frame of the sample's other picture tracks (a motion
  // photo's full-size still) where every one of them is far larger than any
  // frame of the clip; 0 when there are none or the sizes mingle. Frames of
  // that size are stepped over, never taken for the clip's.
  uint32_t otherPictureMinSize = 0;
  // The first bytes of those tracks' frames (as videoRawBlocks): such a
  // frame behind one of the clip's shows where the clip's frame ends.
  std::set<RawBlock> otherPictureRawBlocks;
};

}  // namespace media::mp4
