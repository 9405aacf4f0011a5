#include "mp4/RepairedStreamFeed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>

#include "BigEndian.h"
#include "InputFile.h"
#include "mp4/DecoderReorderDepth.h"
#include "mp4/FrameConverters.h"
#include "mp4/PacketStreamWriter.h"
#include "mp4/ParameterSetIds.h"
#include "mp4/PictureOrderReader.h"
#include "mp4/PresentationTimeline.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

namespace media::mp4 {

namespace {

constexpr int64_t kAacSamplesPerFrame = 1024;

bool isHevc(const Mp4RepairConfig& config) {
  return config.videoType == VideoCodec::kHevc;
}

// Intra-only frames that each say where they end: no decoder set-up,
// no reordering, every one a key frame.
bool isProRes(const Mp4RepairConfig& config) {
  return config.videoType == VideoCodec::kProRes;
}

std::vector<std::vector<uint8_t>> parameterSetsOf(const Mp4RepairConfig& config) {
  std::vector<std::vector<uint8_t>> units;
  if (isHevc(config) && config.hevcConfig) {
    for (const HVCCNALArray& array : config.hevcConfig->arrays)
      units.insert(units.end(), array.nalUnits.begin(), array.nalUnits.end());
  } else if (config.avcConfig) {
    units = config.avcConfig->sequenceParameterSets;
    units.insert(units.end(), config.avcConfig->pictureParameterSets.begin(),
                 config.avcConfig->pictureParameterSets.end());
  }
  return units;
}

// The frames' picture order counts, from their first bytes.
bool readPictureOrders(const std::string& damagedPath, const std::vector<FrameInfo>& frames,
                       const Mp4RepairConfig& config, const std::atomic<bool>& stop,
                       std::vector<PictureOrder>* orders) {
  util::InputFile file;
  if (!file.open(damagedPath)) return false;
  PictureOrderReader reader(isHevc(config), VideoLengthSize(config), parameterSetsOf(config));
  std::vector<uint8_t> head(PictureOrderReader::kHeadBytes);
  orders->reserve(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (stop) return false;
    const size_t wanted = std::min<size_t>(frames[i].size, head.size());
    const int64_t got = file.readAt(static_cast<int64_t>(frames[i].offset), head.data(), wanted);
    orders->push_back(got > 0 ? reader.read(head.data(), static_cast<size_t>(got)) : PictureOrder{});
  }
  return true;
}

// Annex B frames: a random access unit holds an IDR (H.264) or IRAP (H.265)
// unit.
bool annexBIsKey(const std::vector<uint8_t>& bytes, bool hevc) {
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const uint8_t header = bytes[i + 3];
    if (hevc) {
      const int type = (header >> 1) & 0x3f;
      if (type >= 16 && type <= 23) return true;
    } else if ((header & 0x1f) == 5) {
      return true;
    }
  }
  return false;
}

int codedSoundCodecId(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::kMp3:
      return AV_CODEC_ID_MP3;
    case AudioCodec::kAc3:
      return AV_CODEC_ID_AC3;
    case AudioCodec::kEac3:
      return AV_CODEC_ID_EAC3;
    case AudioCodec::kOpus:
      return AV_CODEC_ID_OPUS;
    case AudioCodec::kAlac:
      return AV_CODEC_ID_ALAC;
    default:
      return AV_CODEC_ID_NONE;
  }
}

PacketStreamWriter::AudioSetup audioSetupOf(const Mp4RepairConfig& config) {
  PacketStreamWriter::AudioSetup setup;
  if (config.audioType == AudioCodec::kAac && config.aacConfig && config.aacConfig->sampleRate > 0) {
    setup.format = PacketStreamWriter::SoundFormat::kAac;
    setup.aacConfig = config.aacConfig->rawDecoderData;
    setup.sampleRate = config.aacConfig->sampleRate;
    setup.channels = std::max(1, static_cast<int>(config.aacConfig->channelConfig));
  } else if (IsCodedSound(config.audioType) && config.codedSound && config.codedSound->timeScale > 0 &&
             config.codedSound->channels > 0) {
    const CodedSoundConfig& coded = *config.codedSound;
    setup.format = PacketStreamWriter::SoundFormat::kCoded;
    setup.codecId = codedSoundCodecId(config.audioType);
    setup.sampleRate = static_cast<int>(coded.timeScale);
    setup.codecRate = static_cast<int>(coded.sampleRate);
    setup.channels = coded.channels;
    setup.extradata = coded.extradata;
  } else if (config.audioType == AudioCodec::kPcm && config.wavConfig && config.wavConfig->sampleRate > 0) {
    const WavConfig& wav = *config.wavConfig;
    setup.format = PacketStreamWriter::SoundFormat::kPcm;
    setup.sampleRate = static_cast<int>(wav.sampleRate);
    setup.channels = wav.channels;
    setup.bitsPerSample = wav.bitsPerSample;
    setup.bigEndian = wav.bigEndian;
  }
  return setup;
}

}  // namespace

std::vector<AudioPiece> BackToBack(const Mp4RepairConfig& config, const std::vector<FrameInfo>& audio) {
  std::vector<AudioPiece> pieces;
  pieces.reserve(audio.size());
  int64_t at = 0;
  uint64_t block = 0;
  if (config.audioType == AudioCodec::kPcm && config.wavConfig)
    block = uint64_t{config.wavConfig->channels} * config.wavConfig->bitsPerSample / 8;
  for (const FrameInfo& frame : audio) {
    const int64_t samples = config.audioType == AudioCodec::kPcm
                                ? (block ? static_cast<int64_t>(frame.size / block) : 0)
                            : config.codedSound ? int64_t{config.codedSound->frameSpan}
                                                : kAacSamplesPerFrame;
    pieces.push_back({frame, at, samples});
    at += samples;
  }
  return pieces;
}

bool RepairedStreamFeed::prepareVideo(const std::vector<FrameInfo>& video, const std::atomic<bool>& stop) {
  video_ = video;

  // One tick per frame: exact when the sample's rate fits a 32-bit fraction.
  AVRational rate{0, 1};
  if (config_.videoTimeScale != 0 && config_.videoFrameDuration != 0 && config_.videoTimeScale <= INT64_MAX &&
      config_.videoFrameDuration <= INT64_MAX) {
    av_reduce(&rate.num, &rate.den, static_cast<int64_t>(config_.videoTimeScale),
              static_cast<int64_t>(config_.videoFrameDuration), INT32_MAX);
  } else if (config_.frameRate > 0) {
    rate = av_d2q(config_.frameRate, 100000);
  }
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  tickNum_ = rate.den;
  tickDen_ = rate.num;

  const size_t count = video_.size();
  decodeTicks_.assign(count, 0);
  decodeSlots_.resize(count);
  std::iota(decodeSlots_.begin(), decodeSlots_.end(), int64_t{0});
  presentationTicks_.assign(count, 0);
  keys_.assign(count, false);
  startLost_ = false;
  if (VideoLengthSize(config_) != 0 && !config_.videoConfigRecord.empty()) {
    std::vector<PictureOrder> orders;
    if (!readPictureOrders(damagedPath_, video_, config_, stop, &orders)) return false;
    const PresentationTimeline timeline = MakePresentationTimeline(orders, !isHevc(config_));
    decodeSlots_ = timeline.decodeSlots;
    // A healthy file opens with a key frame; only a frame whose header was
    // read tells.
    startLost_ = !orders.empty() && orders.front().count && !orders.front().key;
    for (size_t i = 0; i < count; ++i) {
      decodeTicks_[i] = static_cast<int64_t>(i) - timeline.delay;
      presentationTicks_[i] = decodeTicks_[i] + timeline.offsets[i];
      keys_[i] = orders[i].key;
    }
  } else {
    // ProRes, or Annex B without a record: decode order; Annex B keys are
    // found as the bytes pass.
    for (size_t i = 0; i < count; ++i) decodeTicks_[i] = presentationTicks_[i] = static_cast<int64_t>(i);
    keys_.assign(count, isProRes(config_));
  }

  return !stop;
}

void RepairedStreamFeed::setAudio(const std::vector<AudioPiece>& audio) {
  audio_ = audio;
  const PacketStreamWriter::AudioSetup sound = audioSetupOf(config_);
  hasAudio_ = sound.format != PacketStreamWriter::SoundFormat::kNone && !audio_.empty();
  if (!hasAudio_) audio_.clear();
  // The sound's times count from where the first frame is decoded, and the
  // picture is shown from its first frame on. The sample's edit list says
  // how much of its sound's start was not meant to be heard (AAC priming):
  // the sound keeps that distance to the picture.
  if (hasAudio_ && config_.editShiftsKnown) {
    const auto samples = static_cast<int64_t>(std::llround(config_.audioEditShift * sound.sampleRate));
    for (AudioPiece& piece : audio_) piece.startSample -= samples;
    // ffmpeg starts the result at the earliest time of either stream: sound
    // before the picture's first frame would delay the picture. What plays
    // before it was priming, never meant to be heard; it goes.
    const auto audible = std::find_if(audio_.begin(), audio_.end(),
                                      [](const AudioPiece& piece) { return piece.startSample >= 0; });
    audio_.erase(audio_.begin(), audible);
    hasAudio_ = !audio_.empty();
  }

  // Playing order: each video frame at its decode time, each piece of sound
  // at its start. The file's own interleaving is close to this already.
  const size_t count = video_.size();
  items_.clear();
  items_.reserve(count + audio_.size());
  const double tick = static_cast<double>(tickNum_) / tickDen_;
  for (size_t i = 0; i < count; ++i) items_.push_back({true, i, static_cast<double>(decodeTicks_[i]) * tick});
  for (size_t i = 0; i < audio_.size(); ++i)
    items_.push_back({false, i, static_cast<double>(audio_[i].startSample) / sound.sampleRate});
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.seconds < b.seconds; });
  order_.clear();
  order_.reserve(items_.size());
  for (const Item& item : items_) order_.push_back(item.video ? video_[item.index] : audio_[item.index].frame);
}

bool RepairedStreamFeed::pipeCarriesSound() const {
  const PacketStreamWriter::AudioSetup sound = audioSetupOf(config_);
  return hasAudio_ && (sound.format != PacketStreamWriter::SoundFormat::kCoded ||
                       PacketStreamWriter::CarriesCodec(sound.codecId));
}

int RepairedStreamFeed::writeTo(int fd) {
  readerGone_ = false;
  if (order_.empty()) return Mp4FrameExtractor::kEmptyList;
  PacketStreamWriter::VideoSetup picture;
  picture.hevc = isHevc(config_);
  picture.prores = isProRes(config_);
  if (picture.prores && config_.videoEntry.size() >= 8)
    picture.proresTag = util::ReadBe32(config_.videoEntry.data() + 4);
  const bool lengthPrefixed = VideoLengthSize(config_) != 0 && !config_.videoConfigRecord.empty();
  if (lengthPrefixed) picture.configRecord = config_.videoConfigRecord;
  picture.width = config_.width;
  picture.height = config_.height;
  picture.tickNum = tickNum_;
  picture.tickDen = tickDen_;
  PacketStreamWriter::AudioSetup sound = audioSetupOf(config_);
  if (!pipeCarriesSound()) sound.format = PacketStreamWriter::SoundFormat::kNone;

  std::unique_ptr<BaseFrameConverter> toAnnexB;
  if (!lengthPrefixed && !picture.prores) {
    if (picture.hevc)
      toAnnexB = std::make_unique<HEVCBitstreamConverter>(config_.hevcConfig);
    else
      toAnnexB = std::make_unique<AvcFrameToAnnexBConverter>(config_.avcConfig);
  }

  PacketStreamWriter writer;
  if (!writer.open(fd, picture, sound)) {
    readerGone_ = writer.readerGone();
    return Mp4FrameExtractor::kOutputNotCreated;
  }
  extractor_.setFrameConverter(nullptr);
  std::vector<uint8_t> converted;
  const auto sink = [&](size_t i, const std::vector<uint8_t>& bytes) {
    const Item& item = items_[i];
    if (!item.video) {
      if (sound.format == PacketStreamWriter::SoundFormat::kNone) return true;
      const AudioPiece& piece = audio_[item.index];
      return writer.writeAudio(bytes.data(), bytes.size(), piece.startSample, piece.samples);
    }
    const size_t v = item.index;
    if (!toAnnexB) return writer.writeVideo(bytes.data(), bytes.size(), decodeTicks_[v], presentationTicks_[v], keys_[v]);
    converted = bytes;
    AnalysisResult analysis;
    toAnnexB->convert(&converted, &analysis);
    return writer.writeVideo(converted.data(), converted.size(), decodeTicks_[v], presentationTicks_[v],
                             annexBIsKey(converted, picture.hevc));
  };
  int result = extractor_.extract(order_, sink, 0);
  if (!writer.finish() && result == Mp4FrameExtractor::kDone) result = Mp4FrameExtractor::kWriteFailed;
  readerGone_ = writer.readerGone();
  return result;
}

std::vector<IndexedTrack> RepairedStreamFeed::indexedTracks() const {
  // Frames stored with length prefixes go as they lie; Annex B ones are
  // rewritten on their way and need the stream.
  const bool intra = isProRes(config_);
  if (video_.empty() || config_.videoEntry.empty() ||
      (!intra && (VideoLengthSize(config_) == 0 || config_.videoConfigRecord.empty())))
    return {};
  std::vector<IndexedTrack> tracks(1);
  IndexedTrack& picture = tracks.front();
  picture.video = true;
  picture.timeScale = static_cast<uint32_t>(tickDen_);
  picture.sampleEntry = config_.videoEntry;
  picture.width = config_.width;
  picture.height = config_.height;
  const size_t count = video_.size();
  const auto tick = static_cast<int64_t>(tickNum_);
  // Decode times as a reader of the stream works them out from the display
  // times (the stream carries no others): it keeps the last delay + 1
  // display times, each new one taking the place of the earliest, and a
  // frame decodes at the earliest it keeps. In an intact stretch that is the
  // display times in order, `delay` frames later; where a loss left display
  // slots empty, the decode times step over them too, so the track lasts
  // as long as it is shown.
  std::vector<uint8_t> first(std::min<uint32_t>(video_.front().size, 8u << 20));
  util::InputFile file;
  if (!file.open(damagedPath_) ||
      file.readAt(static_cast<int64_t>(video_.front().offset), first.data(), first.size()) !=
          static_cast<int64_t>(first.size()))
    return {};
  // Where the frames' order could not be worked out, the decoder still
  // holds back as many as the parameter sets say.
  const int reorder = intra ? 0 : DecoderReorderDepth(isHevc(config_), config_.videoConfigRecord, first);
  if (reorder < 0) return {};
  const auto delay = static_cast<size_t>(std::max<int64_t>({0, -decodeTicks_.front(), reorder}));
  const int64_t firstShown = *std::min_element(presentationTicks_.begin(), presentationTicks_.end());
  std::vector<int64_t> kept(delay + 1, INT64_MIN);
  std::vector<int64_t> decode(count);
  for (size_t i = 0; i < count; ++i) {
    kept[0] = presentationTicks_[i];
    for (size_t k = 0; k < delay && kept[k] > kept[k + 1]; ++k) std::swap(kept[k], kept[k + 1]);
    decode[i] = kept[0] != INT64_MIN ? kept[0] : firstShown - static_cast<int64_t>(delay - i);
  }
  picture.allSync = false;
  bool anyOffset = false;
  for (size_t i = 0; i < count; ++i) {
    picture.offsets.push_back(video_[i].offset);
    picture.sizes.push_back(video_[i].size);
    const int64_t next = i + 1 < count ? decode[i + 1] : decode[i] + 1;
    const int64_t duration = (next - decode[i]) * tick;
    const int64_t shownAfter = (presentationTicks_[i] - decode[i]) * tick;
    // An edit would cut off a picture shown before the start; one shown
    // before it is decoded has no place in such an index.
    if (duration <= 0 || duration > UINT32_MAX || presentationTicks_[i] < 0 || shownAfter < 0 ||
        shownAfter > INT32_MAX)
      return {};
    picture.durations.push_back(static_cast<uint32_t>(duration));
    picture.compositionOffsets.push_back(static_cast<int32_t>(shownAfter));
    anyOffset = anyOffset || shownAfter != 0;
    if (keys_[i]) picture.syncSamples.push_back(static_cast<uint32_t>(i + 1));
  }
  if (!anyOffset) picture.compositionOffsets.clear();
  // An edit moves the media's zero to where the first frame decodes.
  if (decode.front() < 0)
    picture.mediaStart = -decode.front() * tick;
  else
    picture.startDelay = decode.front() * tick;
  if (!hasAudio_) return tracks;

  if (config_.audioEntry.empty()) return {};
  const PacketStreamWriter::AudioSetup sound = audioSetupOf(config_);
  IndexedTrack audio;
  audio.timeScale = static_cast<uint32_t>(sound.sampleRate);
  audio.sampleEntry = config_.audioEntry;
  if (audio_.front().startSample < 0) return {};
  audio.startDelay = audio_.front().startSample;
  const uint32_t block = sound.format == PacketStreamWriter::SoundFormat::kPcm
                             ? static_cast<uint32_t>(sound.channels * sound.bitsPerSample / 8)
                             : 0;
  for (size_t i = 0; i < audio_.size(); ++i) {
    const AudioPiece& piece = audio_[i];
    audio.offsets.push_back(piece.frame.offset);
    audio.sizes.push_back(piece.frame.size);
    const int64_t duration = i + 1 < audio_.size() ? audio_[i + 1].startSample - piece.startSample : piece.samples;
    if (duration <= 0 || duration > UINT32_MAX) return {};
    if (block != 0) {
      // Fixed-size PCM samples are timed by their count alone: no gaps.
      if (duration != piece.samples || uint64_t{piece.frame.size} != uint64_t(piece.samples) * block) return {};
      audio.samplesPerEntry.push_back(static_cast<uint32_t>(piece.samples));
    } else {
      audio.durations.push_back(static_cast<uint32_t>(duration));
    }
  }
  audio.constantSampleSize = block;
  tracks.push_back(std::move(audio));
  return tracks;
}

}  // namespace media::mp4
