#include "mp4/Mp4Inspector.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "InputFile.h"
#include "MdatStreamAnalyzer.h"
#include "mp4/CodedSoundSample.h"
#include "mp4/EditListShifts.h"
#include "mp4/Mp4TrackDetails.h"
#include "mp4/ParameterSetIds.h"
#include "mp4/PcmChunkLayout.h"
#include "mp4/SampleTrackTimes.h"

namespace media::mp4 {

namespace {

// The frame duration the sample keeps to: the mean of the durations within
// a tenth of the median one. A steady rate comes out exact; a clock that
// alternates 2970 and 3060 ticks gives their mean; held frames and pauses
// do not count.
// Integer linear PCM of a width WAV carries; float samples would need
// another WAV format.
bool isIntegerLpcm(const Mp4BoxReader* reader, int32_t track) {
  const uint8_t entry = mp4ff_get_audio_atom_type(reader, track);
  if (entry != kBoxLpcm && entry != kBoxIn24) return false;
  const uint32_t flags = mp4ff_get_pcm_format_flags(reader, track);
  const int32_t bits = mp4ff_get_sample_size(reader, track);
  return (flags & kLinearPcmFloat) == 0 && (flags & kLinearPcmSignedInteger) != 0 && (bits == 16 || bits == 24);
}

void typicalFrameDuration(const std::map<uint32_t, uint64_t>& samplesPerDuration, uint64_t timeScale, uint64_t* scale,
                          uint64_t* duration) {
  uint64_t samples = 0;
  for (const auto& [delta, count] : samplesPerDuration) samples += count;
  if (samples == 0 || timeScale == 0) return;
  uint64_t seen = 0;
  uint32_t median = 0;
  for (const auto& [delta, count] : samplesPerDuration) {
    seen += count;
    if (seen * 2 >= samples) {
      median = delta;
      break;
    }
  }
  uint64_t kept = 0;
  uint64_t ticks = 0;
  for (const auto& [delta, count] : samplesPerDuration) {
    if (delta == 0 || uint64_t{delta} * 10 < uint64_t{median} * 9 || uint64_t{delta} * 10 > uint64_t{median} * 11)
      continue;
    kept += count;
    ticks += uint64_t{delta} * count;
  }
  if (kept == 0 || ticks == 0) return;
  const uint64_t divisor = std::gcd(kept, ticks);
  *scale = timeScale * (kept / divisor);
  *duration = ticks / divisor;
}

// Largest sample the size statistics read (2^23 - 1 bytes).
constexpr uint32_t kMaxStatisticsSample = 8388607;
// Samples this large or larger end the prefix walk (2^22).
constexpr uint32_t kMaxPrefixSample = 4194304;
// A rate this low means the duration was missing or meaningless.
constexpr double kFallbackFrameRate = 29.7;

// The box reader's view of the sample: a read-only file and a position.
struct SampleStream {
  util::InputFile file;
  uint64_t position = 0;

  static uint32_t read(void* self, void* buffer, uint32_t length) {
    auto* stream = static_cast<SampleStream*>(self);
    if (stream->position > static_cast<uint64_t>(INT64_MAX)) return 0;
    const int64_t got = stream->file.readAt(static_cast<int64_t>(stream->position), buffer, length);
    if (got <= 0) return 0;
    stream->position += static_cast<uint64_t>(got);
    return static_cast<uint32_t>(got);
  }
  static uint32_t seek(void* self, uint64_t position) {
    static_cast<SampleStream*>(self)->position = position;
    return 0;
  }
};

bool isAvcEntry(const Mp4BoxReader* reader, int32_t track) {
  return mp4ff_get_track_type(reader, track) == kTrackVideo && mp4ff_get_video_atom_type(reader, track) == kBoxAvc1;
}
bool isHevcEntry(const Mp4BoxReader* reader, int32_t track) {
  return mp4ff_get_track_type(reader, track) == kTrackVideo && mp4ff_get_video_atom_type(reader, track) == kBoxHvc1;
}

bool isProResEntry(const Mp4BoxReader* reader, int32_t track) {
  return mp4ff_get_track_type(reader, track) == kTrackVideo && mp4ff_get_video_atom_type(reader, track) == kBoxProRes;
}

// The track the repair rebuilds when the sample has several pictures (a
// motion photo keeps a one-frame full-size still beside its clip): the video
// track of a known codec with the most samples, the first of equals.
int32_t mainVideoTrack(const Mp4BoxReader* reader) {
  int32_t best = -1;
  uint32_t bestSamples = 0;
  for (int32_t track = 0; track < mp4ff_total_tracks(reader); ++track) {
    if (!isAvcEntry(reader, track) && !isHevcEntry(reader, track) && !isProResEntry(reader, track)) continue;
    const uint32_t samples = mp4ff_num_samples(reader, track);
    if (best < 0 || samples > bestSamples) {
      best = track;
      bestSamples = samples;
    }
  }
  return best;
}

struct SizeLists {
  std::vector<uint32_t> key;
  std::vector<uint32_t> other;
};

void setStatistics(const std::vector<uint32_t>& sizes, NumericValue* value) {
  if (sizes.empty()) return;
  uint64_t sum = 0;
  for (uint32_t size : sizes) sum += size;
  value->avg = static_cast<uint32_t>(sum / sizes.size());
  value->max = *std::max_element(sizes.begin(), sizes.end());
  value->min = *std::min_element(sizes.begin(), sizes.end());
}

// Reads every sample of the tracks that pass `wanted` and hands each to
// `walk`; the statistics are set after each track from all sizes so far.
void collectSizes(Mp4BoxReader* reader, const std::function<bool(int32_t)>& wanted,
                  const std::function<void(const uint8_t*, uint32_t, SizeLists*)>& walk, NumericValue* key,
                  NumericValue* other) {
  SizeLists lists;
  std::vector<uint8_t> buffer;
  for (int32_t track = 0; track < mp4ff_total_tracks(reader); ++track) {
    if (!wanted(track)) continue;
    buffer.resize(kMaxStatisticsSample);
    const uint32_t samples = mp4ff_num_readable_samples(reader, track);
    for (uint32_t sample = 0; sample < samples; ++sample) {
      const uint32_t size = mp4ff_read_sample_getsize(reader, track, sample);
      if (size > kMaxStatisticsSample) break;
      if (size == 0) continue;
      if (mp4ff_read_sample_v2(reader, track, sample, buffer.data(), kMaxStatisticsSample) < size) break;
      walk(buffer.data(), size, &lists);
    }
    setStatistics(lists.key, key);
    setStatistics(lists.other, other);
  }
}

}  // namespace

std::set<RawBlock> getSampleRaw3Bytes(Mp4BoxReader* reader, int32_t track, uint32_t pos) {
  std::set<RawBlock> blocks;
  std::vector<uint8_t> buffer;
  const uint32_t samples = mp4ff_num_readable_samples(reader, track);
  for (uint32_t sample = 0; sample < samples; ++sample) {
    const uint32_t size = mp4ff_read_sample_getsize(reader, track, sample);
    if (size >= kMaxPrefixSample || size <= uint64_t{pos} + 3) break;
    buffer.resize(size);
    if (mp4ff_read_sample_v2(reader, track, sample, buffer.data(), size) != size) break;
    blocks.insert({buffer[pos], buffer[pos + 1], buffer[pos + 2]});
  }
  return blocks;
}

bool Mp4Inspector::parse() {
  SampleStream stream;
  if (!stream.file.open(mp4File)) return false;
  Mp4BoxCallbacks callbacks;
  callbacks.read = &SampleStream::read;
  callbacks.seek = &SampleStream::seek;
  callbacks.userData = &stream;
  Mp4BoxReader* reader = mp4ff_open_read(&callbacks);
  if (!reader) return false;
  learned_ = Mp4RepairConfig();
  learned_.videoType = VideoCodec::kNone;
  learned_.audioType = AudioCodec::kNone;
  videoTrack_ = audioTrack_ = -1;
  mainVideo_ = mainVideoTrack(reader);
  for (int32_t track = 0; track < mp4ff_total_tracks(reader); ++track) readTrack(reader, track);
  LearnTrackDetails(reader, videoTrack_, audioTrack_, &learned_);
  parseNumericValue(reader);
  learnOtherPictureSizes(reader);
  collectRawBlocks(reader);
  mp4ff_close(reader);
  keepRecordsOfTheCodecsInUse();
  const EditListShifts shifts = ReadEditListShifts(mp4File);
  learned_.editShiftsKnown = shifts.read;
  learned_.videoEditShift = shifts.video;
  learned_.audioEditShift = shifts.audio;
  return true;
}

// A later track of another codec decides what is in use; the records of the
// codecs it replaced would only mislead the stages that print or read them.
void Mp4Inspector::keepRecordsOfTheCodecsInUse() {
  Mp4RepairConfig& config = learned_;
  if (config.videoType != VideoCodec::kAvc) config.avcConfig.reset();
  if (config.videoType != VideoCodec::kHevc) config.hevcConfig.reset();
  if (config.audioType != AudioCodec::kAac) config.aacConfig.reset();
  if (config.audioType != AudioCodec::kPcm) config.wavConfig.reset();
  if (!IsCodedSound(config.audioType)) config.codedSound.reset();
  config.pcmChunkSize = config.wavConfig ? config.wavConfig->fixedSize : 0;
}

void Mp4Inspector::setNumericValues(const NumericValue& idr, const NumericValue& nonIdr) {
  learned_.idrMin = idr.min;
  learned_.idrMax = idr.max;
  learned_.idrAvg = idr.avg;
  learned_.nonIdrMin = nonIdr.min;
  learned_.nonIdrMax = nonIdr.max;
  learned_.nonIdrAvg = nonIdr.avg;
}

void Mp4Inspector::readTrack(Mp4BoxReader* reader, int32_t track) {
  Mp4RepairConfig& learned = learned_;
  std::vector<uint8_t> config;
  mp4ff_get_decoder_config(reader, track, &config);
  const int32_t type = mp4ff_get_track_type(reader, track);
  if (const AudioCodec coded = CodedSoundCodecOf(reader, track); coded != AudioCodec::kNone) {
    auto sound = std::make_shared<CodedSoundConfig>();
    if (LearnCodedSound(reader, track, coded, sound.get())) {
      learned.codedSound = std::move(sound);
      learned.audioType = coded;
      learned.audioLead = SoundChunkLead(reader, track);
      audioTrack_ = track;
    }
    return;
  }
  if (type == kTrackVideo) {
    // Another picture track's frames, set-up and sizes are not the clip's.
    if (mainVideo_ >= 0 && track != mainVideo_) return;
    const uint8_t entry = mp4ff_get_video_atom_type(reader, track);
    if (entry == kBoxHvc1) {
      learned.hevcConfig = std::make_shared<HEVCDecoderConfigurationRecord>();
      if (learned.hevcConfig->Parse(config.data(), config.size())) {
        learned.videoType = VideoCodec::kHevc;
        learned.videoConfigRecord = config;
        videoTrack_ = track;
      }
    } else if (entry == kBoxProRes) {
      // Every frame states its own size and is a key frame.
      learned.videoType = VideoCodec::kProRes;
      videoTrack_ = track;
    } else if (entry == kBoxAvc1) {
      learned.avcConfig = std::make_shared<AVCDecoderConfigurationRecord>();
      if (learned.avcConfig->Parse(config.data(), config.size())) {
        learned.videoType = VideoCodec::kAvc;
        learned.videoConfigRecord = config;
        videoTrack_ = track;
      }
    }
    learned.width = mp4ff_get_video_width(reader, track);
    learned.height = mp4ff_get_video_height(reader, track);
    const uint64_t duration = mp4ff_get_track_duration(reader, track);
    if (duration != 0) {
      learned.frameRate = static_cast<double>(mp4ff_time_scale(reader, track)) * mp4ff_num_samples(reader, track) /
                          static_cast<double>(duration);
    }
    if (learned.frameRate < 0.1) learned.frameRate = kFallbackFrameRate;
    typicalFrameDuration(mp4ff_samples_per_duration(reader, track), mp4ff_time_scale(reader, track),
                         &learned.videoTimeScale, &learned.videoFrameDuration);
  } else if (type == kTrackAudio) {
    const uint8_t entry = mp4ff_get_audio_atom_type(reader, track);
    if (entry == kBoxMp4a) {
      learned.aacConfig = std::make_shared<AAC>();
      if (learned.aacConfig->Parse(config)) {
        learned.audioType = AudioCodec::kAac;
        audioTrack_ = track;
      }
      learned.audioLead = SoundChunkLead(reader, track);
    } else if (entry == kBoxSowt || entry == kBoxTwos || isIntegerLpcm(reader, track)) {
      learned.wavConfig = std::make_shared<WavConfig>();
      learned.wavConfig->formatTag = 1;
      learned.wavConfig->bigEndian =
          entry == kBoxTwos || ((entry == kBoxLpcm || entry == kBoxIn24) &&
                                (mp4ff_get_pcm_format_flags(reader, track) & kLinearPcmBigEndian) != 0);
      learned.wavConfig->bitsPerSample = static_cast<uint16_t>(mp4ff_get_sample_size(reader, track));
      learned.wavConfig->channels = static_cast<uint16_t>(mp4ff_get_channel_count(reader, track));
      learned.wavConfig->sampleRate = mp4ff_get_sample_rate(reader, track);
      learned.wavConfig->dataSize = 0;
      uint32_t count = 0;
      const uint32_t* firstChunks = nullptr;
      const uint32_t* samplesPerChunk = nullptr;
      if (mp4ff_get_chunk_to_sample(reader, track, &count, &firstChunks, &samplesPerChunk) == 0 && count > 0) {
        // The separator skips this many bytes at the start of a PCM run, so it
        // must not exceed any chunk: take the smallest run of the table
        // (leaving out the last entry, which usually holds the short tail).
        uint32_t chunkSamples = samplesPerChunk[0];
        for (uint32_t i = 1; i + 1 < count; ++i) chunkSamples = std::min(chunkSamples, samplesPerChunk[i]);
        // Bytes of one chunk; a product outside 32 bits cannot be a chunk.
        const int64_t bytes = int64_t{learned.wavConfig->channels} * learned.wavConfig->bitsPerSample *
                              static_cast<int32_t>(chunkSamples) / 8;
        learned.wavConfig->fixedSize = bytes >= 0 && bytes <= INT32_MAX ? static_cast<uint32_t>(bytes) : 0;
      }
      LearnPcmChunkLayout(reader, track, uint32_t{learned.wavConfig->channels} * learned.wavConfig->bitsPerSample / 8,
                          learned.wavConfig.get());
      learned.audioType = AudioCodec::kPcm;
      audioTrack_ = track;
    }
  }
}

void Mp4Inspector::parseNumericValue(Mp4BoxReader* reader) {
  if (isAvcEntry(reader, videoTrack_)) parseH264NumericValue(reader);
  if (isHevcEntry(reader, videoTrack_)) parseH265NumericValue(reader);
  if (isProResEntry(reader, videoTrack_)) parseProResNumericValue(reader);
}

// Each slice unit of a sample adds the sample's size once: to the key list
// for an IDR slice or an I slice, otherwise to the non-key list.
void Mp4Inspector::parseH264NumericValue(Mp4BoxReader* reader) {
  MdatStreamAnalyzer analyzer;
  const int prefix = NalLengthSizeOf(learned_);
  analyzer.setNalLengthSize(prefix);
  H264Parser parser;
  auto walk = [&](const uint8_t* data, uint32_t size, SizeLists* lists) {
    for (uint64_t pos = 0; pos + prefix < size;) {
      H264NALU nalu;
      analyzer.anlyzeAVCFrame(data + pos, static_cast<int64_t>(size - pos), &nalu);
      const int type = nalu.nal_unit_type;
      if (type >= 0 && type < 32) learned_.avcUnitTypes |= 1u << type;
      if (type >= 1 && type <= 5) {
        H264SliceHeader header;
        const uint64_t headerAt = pos + prefix + 1;
        parser.SetStream(data + headerAt, headerAt < size ? static_cast<int64_t>(size - headerAt) : 0);
        parser.ParseSliceHeaderSimple(nalu, &header);
        const bool key = type == H264NALU::kIDRSlice || header.IsISlice();
        (key ? lists->key : lists->other).push_back(size);
      }
      pos += prefix + static_cast<uint64_t>(nalu.size);
    }
  };
  NumericValue idr = getIdrNumericValue();
  NumericValue nonIdr = getNonIdrNumericValue();
  collectSizes(
      reader, [&](int32_t track) { return track == videoTrack_; }, walk, &idr, &nonIdr);
  setNumericValues(idr, nonIdr);
}

// IDR_W_RADL and IDR_N_LP units count as key, every other unit (parameter
// sets and SEI included) as non-key, once per unit.
void Mp4Inspector::parseH265NumericValue(Mp4BoxReader* reader) {
  MdatStreamAnalyzer analyzer;
  const int prefix = NalLengthSizeOf(learned_);
  analyzer.setNalLengthSize(prefix);
  auto walk = [&](const uint8_t* data, uint32_t size, SizeLists* lists) {
    for (uint64_t pos = 0; pos < size;) {
      H265NALU nalu;
      if (analyzer.analyzeHEVCFrame(data + pos, static_cast<int64_t>(size - pos), &nalu) != 0) break;
      const int type = nalu.nal_unit_type;
      if (type >= 0 && type < 64) learned_.hevcUnitTypes |= uint64_t{1} << type;
      if (type == 19 || type == 20) {
        lists->key.push_back(size);
      } else if (type < 64) {
        lists->other.push_back(size);
      }
      pos += prefix + static_cast<uint64_t>(nalu.size);
    }
  };
  NumericValue idr = getIdrNumericValue();
  NumericValue nonIdr = getNonIdrNumericValue();
  collectSizes(
      reader, [&](int32_t track) { return track == videoTrack_; }, walk, &idr, &nonIdr);
  setNumericValues(idr, nonIdr);
}

// Every ProRes frame is a key frame: all sizes count as such, and as the
// other kind too, which a ProRes stream does not have.
void Mp4Inspector::parseProResNumericValue(Mp4BoxReader* reader) {
  auto walk = [](const uint8_t*, uint32_t size, SizeLists* lists) {
    lists->key.push_back(size);
    lists->other.push_back(size);
  };
  NumericValue idr = getIdrNumericValue();
  NumericValue nonIdr = getNonIdrNumericValue();
  collectSizes(
      reader, [&](int32_t track) { return isProResEntry(reader, track); }, walk, &idr, &nonIdr);
  setNumericValues(idr, nonIdr);
}

// A picture track beside the clip whose every frame is over twice the
// clip's largest: its frames can be told apart by their size alone.
void Mp4Inspector::learnOtherPictureSizes(Mp4BoxReader* reader) {
  const uint64_t clipLargest = std::max(learned_.idrMax, learned_.nonIdrMax);
  if (videoTrack_ < 0 || clipLargest == 0) return;
  uint32_t smallest = 0;
  for (int32_t track = 0; track < mp4ff_total_tracks(reader); ++track) {
    if (track == videoTrack_ || mp4ff_get_track_type(reader, track) != kTrackVideo) continue;
    const uint32_t samples = mp4ff_num_readable_samples(reader, track);
    for (uint32_t sample = 0; sample < samples; ++sample) {
      const uint32_t size = mp4ff_read_sample_getsize(reader, track, sample);
      if (uint64_t{size} <= clipLargest * 2) return;
      smallest = smallest == 0 ? size : std::min(smallest, size);
    }
  }
  learned_.otherPictureMinSize = smallest;
}

void Mp4Inspector::collectRawBlocks(Mp4BoxReader* reader) {
  for (int32_t track = 0; track < mp4ff_total_tracks(reader); ++track) {
    const int32_t type = mp4ff_get_track_type(reader, track);
    if (type == kTrackVideo) {
      const uint8_t entry = mp4ff_get_video_atom_type(reader, track);
      const bool nalUnits = entry == kBoxAvc1 || entry == kBoxHvc1;
      if (track == videoTrack_) {
        if (nalUnits)
          learned_.videoRawBlocks = getSampleRaw3Bytes(reader, track, static_cast<uint32_t>(NalLengthSizeOf(learned_)));
      } else if (videoTrack_ >= 0 && nalUnits) {
        const std::set<RawBlock> blocks = getSampleRaw3Bytes(reader, track, 4);
        learned_.otherPictureRawBlocks.insert(blocks.begin(), blocks.end());
      }
    } else if (type == kTrackAudio && mp4ff_get_audio_atom_type(reader, track) == kBoxMp4a) {
      learned_.audioRawBlocks = getSampleRaw3Bytes(reader, track, 0);
    }
  }
}

}  // namespace media::mp4
