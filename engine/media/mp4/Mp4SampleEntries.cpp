// Header boxes (mvhd, mdhd) and the sample descriptions of stsd: sound
// entries (ISO/IEC 14496-12 §12.2.3, QuickTime sound description versions 0
// and 1) with their esds (ISO/IEC 14496-1 §7.2.6), and the AVC/HEVC visual
// entries (ISO/IEC 14496-15 §5.4, §8.4) with their avcC/hvcC records.
#include <algorithm>
#include <cstring>
#include <new>

#include "mp4/Mp4BoxStream.h"

namespace media::mp4::box {

namespace {

// A decoder configuration is a few hundred bytes; anything near this is not one.
constexpr uint64_t kMaxDecoderConfig = 1 << 20;

// Replaces the track's decoder configuration with length bytes at the
// current position, when they fit inside limit and can all be read.
void readDecoderConfig(Mp4BoxReader* r, Mp4BoxTrack* track, uint64_t length, int64_t limit) {
  if (length > kMaxDecoderConfig || r->position > limit || length > static_cast<uint64_t>(limit - r->position)) return;
  try {
    std::vector<uint8_t> config(length);
    if (length && !readBytes(r, config.data(), static_cast<uint32_t>(length))) return;
    track->decoderConfig.swap(config);
  } catch (const std::bad_alloc&) {
    track->decoderConfig.clear();
  }
}

void readEsds(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  const int64_t end = box.end();
  readU32(r);  // version and flags
  uint8_t tag = readU8(r);
  if (tag == 3) {  // ES_DescrTag
    if (readDescriptorLength(r) < 20) return;
    skip(r, 3);  // ES_ID, flags
  } else {
    skip(r, 2);
  }
  tag = readU8(r);
  if (tag != 4 || readDescriptorLength(r) < 13) return;  // DecoderConfigDescrTag
  track->audioObjectType = readU8(r);
  readU32(r);  // stream type, buffer size
  track->maxBitrate = readU32(r);
  track->avgBitrate = readU32(r);
  tag = readU8(r);
  if (tag != 5 || r->readFailed) return;  // DecSpecificInfoTag
  const uint32_t length = readDescriptorLength(r);
  if (!r->readFailed) readDecoderConfig(r, track, length, end);
}

// Walks the child boxes between the current position and end.
template <typename Visit>
void walkChildren(Mp4BoxReader* r, int64_t end, Visit visit) {
  while (end - r->position >= 8 && !r->readFailed) {
    BoxHeader child;
    if (!readBoxHeader(r, &child)) return;
    visit(child);
    setPosition(r, child.end());
  }
}

void readSoundEntry(Mp4BoxReader* r, Mp4BoxTrack* track, uint8_t code, int64_t end) {
  track->type = kTrackAudio;
  track->audioEntryCode = code;
  skip(r, 6);  // reserved
  readU16(r);  // data reference index
  const uint16_t version = readU16(r);
  readU16(r);  // revision
  readU32(r);  // vendor
  track->channelCount = readU16(r);
  track->sampleSize = readU16(r);
  readU16(r);  // compression id
  readU16(r);  // packet size
  track->sampleRate = readU16(r);
  readU16(r);                     // fraction of the rate
  if (version == 1) skip(r, 16);  // samples per packet, bytes per packet/frame/sample
  if (version == 2) {
    // QuickTime's version 2: the fields above are fixed placeholders, the
    // real description follows, and the child boxes only after it.
    readU32(r);  // size of this structure
    const uint64_t rateBits = readU64(r);
    double rate = 0;
    std::memcpy(&rate, &rateBits, sizeof rate);
    const uint32_t channels = readU32(r);
    readU32(r);  // always 0x7F000000
    const uint32_t bits = readU32(r);
    track->pcmFormatFlags = readU32(r);
    readU32(r);  // bytes per audio packet
    readU32(r);  // frames per audio packet
    track->channelCount = channels <= 64 ? static_cast<int32_t>(channels) : 0;
    track->sampleSize = bits <= 64 ? static_cast<int32_t>(bits) : 0;
    // Rates that the entry's 16-bit field cannot hold stay unknown.
    track->sampleRate = rate >= 1 && rate <= 65535 ? static_cast<uint16_t>(rate) : 0;
  }
  if (code == kBoxIn24) {
    // Three bytes a sample whatever the entry's sample size field says.
    track->sampleSize = 24;
    track->pcmFormatFlags = kLinearPcmSignedInteger | kLinearPcmBigEndian;
  }
  // enda: a 16-bit flag, non-zero for little-endian samples.
  auto readEnda = [&](const BoxHeader& box) {
    if (code == kBoxIn24 && box.end() - r->position >= 2 && readU16(r) != 0)
      track->pcmFormatFlags &= ~kLinearPcmBigEndian;
  };
  walkChildren(r, end, [&](const BoxHeader& child) {
    if (child.code == kBoxEsds) {
      readEsds(r, track, child);
    } else if (child.code == kBoxEnda) {
      readEnda(child);
    } else if (child.code == kBoxWave) {
      walkChildren(r, std::min(end, child.end()), [&](const BoxHeader& inner) {
        if (inner.code == kBoxEsds) readEsds(r, track, inner);
        if (inner.code == kBoxEnda) readEnda(inner);
      });
    }
  });
}

void readVisualEntry(Mp4BoxReader* r, Mp4BoxTrack* track, uint8_t code, int64_t end) {
  track->type = kTrackVideo;
  track->videoEntryCode = code;
  skip(r, 24);  // reserved, data reference index, pre-defined fields
  track->width = readU16(r);
  track->height = readU16(r);
  skip(r, 50);  // resolutions, frame count, compressor name, depth, pre-defined
  // ProRes frames need no decoder set-up record.
  if (code != kBoxAvc1 && code != kBoxHvc1) return;
  const uint8_t configCode = code == kBoxAvc1 ? kBoxAvcC : kBoxHvcC;
  walkChildren(r, end, [&](const BoxHeader& child) {
    if (child.code == configCode) readDecoderConfig(r, track, child.payload(), std::min(end, child.end()));
  });
}

}  // namespace

void readMvhd(Mp4BoxReader* r) {
  readU32(r);  // version and flags
  readU32(r);  // creation time
  readU32(r);  // modification time
  r->fileTimeScale = readU32(r);
  r->fileDuration = readU32(r);
}

void readMdhd(Mp4BoxReader* r, Mp4BoxTrack* track) {
  const uint32_t versionAndFlags = readU32(r);
  if ((versionAndFlags >> 24) == 1) {
    readU64(r);  // creation time
    readU64(r);  // modification time
    track->timeScale = readU32(r);
    track->duration = readU64(r);
  } else {
    readU32(r);
    readU32(r);
    track->timeScale = readU32(r);
    const uint32_t duration = readU32(r);
    track->duration = duration == UINT32_MAX ? UINT64_MAX : duration;
  }
  track->language = readU16(r);
  readU16(r);  // quality
}

void readStsd(Mp4BoxReader* r, Mp4BoxTrack* track, const BoxHeader& box) {
  const int64_t end = box.end();
  readU32(r);  // version and flags
  const uint32_t count = readU32(r);
  track->sampleDescriptionCount = static_cast<int32_t>(count);
  // Each entry takes at least its 8-byte header inside the box, which bounds
  // the loop whatever the count says.
  for (uint32_t i = 0; i < count && end - r->position >= 8 && !r->readFailed; ++i) {
    BoxHeader entry;
    if (!readBoxHeader(r, &entry)) break;
    const int64_t entryEnd = std::min(end, entry.end());
    if (i == 0) keepSampleEntry(r, track, entry, end);
    switch (entry.code) {
      case kBoxMp4a:
      case kBoxSowt:
      case kBoxTwos:
      case kBoxLpcm:
      case kBoxIn24:
        readSoundEntry(r, track, entry.code, entryEnd);
        break;
      case kBoxMp4v:
        track->type = kTrackVideo;
        track->videoEntryCode = kBoxMp4v;
        break;
      case kBoxMp4s:
        track->type = kTrackSystem;
        break;
      case kBoxAvc1:
      case kBoxHvc1:
      case kBoxProRes:
        readVisualEntry(r, track, entry.code, entryEnd);
        break;
      default:
        track->type = kTrackOther;
        break;
    }
    setPosition(r, entry.end());
  }
}

}  // namespace media::mp4::box
