#include "mp4/CodedSoundSample.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mp4/Mp4TrackDetails.h"

namespace media::mp4 {

namespace {

// Object types of MPEG audio in an esds (ISO/IEC 14496-1 table 5): MPEG-1
// and MPEG-2 (backward compatible) audio.
constexpr int kMpeg1Audio = 0x6B;
constexpr int kMpeg2Audio = 0x69;
// Frames whose first bytes teach the header: enough to see what varies.
constexpr uint32_t kFramesLookedAt = 400;
// A sound frame beyond this is no frame of these codecs.
constexpr uint32_t kLargestFrame = 1 << 20;

const Mp4BoxTrack* trackAt(const Mp4BoxReader* reader, int32_t track) {
  if (!reader || track < 0 || static_cast<size_t>(track) >= reader->tracks.size()) return nullptr;
  return reader->tracks[static_cast<size_t>(track)].get();
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The first box of a type inside a sample entry, past the entry's own header
// (its payload, or empty).
std::vector<uint8_t> childBox(const std::vector<uint8_t>& entry, const char (&type)[5], bool withHeader) {
  for (size_t at = 12; at + 8 <= entry.size(); ++at) {
    if (std::memcmp(entry.data() + at, type, 4) != 0) continue;
    const uint32_t size = u32At(entry, at - 4);
    if (size < 8 || size > entry.size() - (at - 4)) continue;
    const size_t from = withHeader ? at - 4 : at + 4;
    return std::vector<uint8_t>(entry.begin() + static_cast<std::ptrdiff_t>(from),
                                entry.begin() + static_cast<std::ptrdiff_t>(at - 4 + size));
  }
  return {};
}

}  // namespace

AudioCodec CodedSoundCodecOf(const Mp4BoxReader* reader, int32_t track) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t) return AudioCodec::kNone;
  switch (t->entryType) {
    case FourCC("Opus"):
      return AudioCodec::kOpus;
    case FourCC("ac-3"):
      return AudioCodec::kAc3;
    case FourCC("ec-3"):
      return AudioCodec::kEac3;
    case FourCC("alac"):
      return t->handlerType == FourCC("soun") ? AudioCodec::kAlac : AudioCodec::kNone;
    case FourCC(".mp3"):
      return AudioCodec::kMp3;
    case FourCC("mp4a"):
      return t->audioObjectType == kMpeg1Audio || t->audioObjectType == kMpeg2Audio ? AudioCodec::kMp3
                                                                                    : AudioCodec::kNone;
    default:
      return AudioCodec::kNone;
  }
}

bool LearnCodedSound(Mp4BoxReader* reader, int32_t track, AudioCodec codec, CodedSoundConfig* sound) {
  const Mp4BoxTrack* t = trackAt(reader, track);
  if (!t || !sound) return false;
  *sound = CodedSoundConfig();
  sound->timeScale = t->timeScale;
  sound->frameSpan = UsualSampleDuration(reader, track);
  // Channels and rate of a version 0 or 1 sound entry; the time scale where
  // the entry's rate field cannot say (QuickTime's version 2).
  const std::vector<uint8_t>& entry = t->sampleEntry;
  if (entry.size() >= 36) {
    sound->channels = static_cast<uint16_t>(entry[24] << 8 | entry[25]);
    sound->sampleRate = u32At(entry, 32) >> 16;
  }
  if (sound->sampleRate == 0 || (entry.size() >= 18 && entry[17] == 2)) sound->sampleRate = t->timeScale;
  if (codec == AudioCodec::kOpus) {
    const std::vector<uint8_t> dops = childBox(entry, "dOps", false);
    sound->extradata = OpusHeadFromDops(dops.data(), dops.size());
    sound->sampleRate = 48000;  // Opus always decodes at 48 kHz
  } else if (codec == AudioCodec::kAlac) {
    sound->extradata = childBox(entry, "alac", true);
  }

  std::vector<uint32_t> sizes;
  const uint32_t samples = mp4ff_num_readable_samples(reader, track);
  sizes.reserve(samples);
  const std::array<uint8_t, 8> structure = StreamHeaderMask(codec);
  sound->headerMask = structure;
  std::vector<uint8_t> frame;
  bool first = true;
  for (uint32_t sample = 0; sample < samples; ++sample) {
    const uint32_t size = mp4ff_read_sample_getsize(reader, track, sample);
    if (size == 0 || size > kLargestFrame) continue;
    sizes.push_back(size);
    if (sample >= kFramesLookedAt || size < 8) continue;
    frame.resize(size);
    if (mp4ff_read_sample_v2(reader, track, sample, frame.data(), size) != size) continue;
    for (size_t i = 0; i < 8; ++i) {
      if (first) sound->headerBits[i] = frame[i] & structure[i];
      // A bit that differs between two frames tells nothing.
      sound->headerMask[i] &= static_cast<uint8_t>(~(frame[i] ^ sound->headerBits[i]));
      sound->headerBits[i] &= sound->headerMask[i];
    }
    first = false;
  }
  if (sizes.empty() || first || sound->timeScale == 0 || sound->frameSpan == 0) return false;
  std::sort(sizes.begin(), sizes.end());
  // The last frame holds what sound was left and may be of any size: the
  // smallest sizes but a few tell what the others are like.
  sound->minSize = sizes[sizes.size() / 50];
  sound->maxSize = sizes.back();
  sound->medianSize = sizes[sizes.size() / 2];
  return true;
}

}  // namespace media::mp4
