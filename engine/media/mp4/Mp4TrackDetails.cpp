/*
 * Learns, from the sample's tracks, what the repaired file should carry beside its codecs, and
 * turns it into log lines. LearnTrackDetails walks every track once. The chosen video and audio
 * tracks give their matrix, language, handler name and sample entry. A gpmd or tmcd track with a
 * kept entry goes to learnTelemetry or learnTimecode, but only while none of that kind has been
 * learned yet; any other track is recorded as dropped. LanguageOf, FourCCText and
 * UsualSampleDuration turn raw track fields into text and durations, and TrackDetailLines reads
 * the filled config back out as lines.
 */
#include "mp4/Mp4TrackDetails.h"

#include <vector>

namespace media::mp4 {

namespace {

constexpr uint16_t kUndetermined = 0x55C4;  // "und"
constexpr uint16_t kMacintoshEnglish = 0;   // QuickTime's language code 0

// Gives null for a null reader and for any index outside the track list, so callers can pass -1
// for "none" and just skip the null.
const Mp4BoxTrack* trackAt(const Mp4BoxReader* reader, int32_t track) {
  if (!reader || track < 0 || static_cast<size_t>(track) >= reader->tracks.size()) return nullptr;
  return reader->tracks[static_cast<size_t>(track)].get();
}

void learnTelemetry(const Mp4BoxReader* reader, int32_t track, const Mp4BoxTrack& t, Mp4RepairConfig* learned) {
  learned->telemetryEntry = t.sampleEntry;
  learned->telemetryLanguage = LanguageOf(t.language);
  learned->telemetryHandlerName = t.handlerName;
  learned->telemetryTimeScale = t.timeScale;
  learned->telemetrySampleDuration = UsualSampleDuration(reader, track);
}

// The timecode sample: one 32-bit frame number (QuickTime 'tmcd' media).
void learnTimecode(Mp4BoxReader* reader, int32_t track, const Mp4BoxTrack& t, Mp4RepairConfig* learned) {
  learned->timecodeEntry = t.sampleEntry;
  learned->hasTimecodeStart = false;
  // hasTimecodeStart is cleared first, so no samples, a first sample that is not exactly 4 bytes,
  // or a short read leaves no start frame while the entry is still kept.
  if (mp4ff_num_readable_samples(reader, track) == 0 || mp4ff_read_sample_getsize(reader, track, 0) != 4) return;
  uint8_t frame[4] = {};
  if (mp4ff_read_sample_v2(reader, track, 0, frame, sizeof frame) != sizeof frame) return;
  // Big-endian: the bytes 00 00 01 2C give frame 300.
  learned->timecodeStartFrame =
      (uint32_t{frame[0]} << 24) | (uint32_t{frame[1]} << 16) | (uint32_t{frame[2]} << 8) | frame[3];
  learned->hasTimecodeStart = true;
}

}  // namespace

uint32_t UsualSampleDuration(const Mp4BoxReader* reader, int32_t track) {
  uint32_t usual = 0;
  uint64_t most = 0;
  // Picks the duration shared by the most samples; because the comparison is strict, a tie keeps
  // the one listed first. An empty table, or a winning duration of 0, falls through to the first
  // stts delta.
  for (const auto& [duration, count] : mp4ff_samples_per_duration(reader, track)) {
    if (count > most) {
      most = count;
      usual = duration;
    }
  }
  if (usual != 0) return usual;
  // A single sample: the last one, which the table above leaves out.
  const Mp4BoxTrack* t = trackAt(reader, track);
  return t && !t->sttsSampleDeltas.empty() ? t->sttsSampleDeltas.front() : 0;
}

std::string FourCCText(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return text;
}

std::string LanguageOf(uint16_t packed) {
  if (packed == kMacintoshEnglish) return "eng";
  // Below 0x400 the first five-bit letter field is zero, so no three-letter code fits there.
  if (packed < 0x400 || packed == kUndetermined || packed == 0x7FFF) return "";
  std::string letters;
  // Reads three five-bit fields from the top, each 1..26 for a..z. For example, 0x15C7 reads 5,
  // 14, 7, giving "eng"; any field outside that range yields an empty string.
  for (int shift = 10; shift >= 0; shift -= 5) {
    const int letter = (packed >> shift) & 0x1F;
    if (letter < 1 || letter > 26) return "";
    letters.push_back(static_cast<char>('a' + letter - 1));
  }
  return letters;
}

std::vector<std::string> TrackDetailLines(const Mp4RepairConfig& config) {
  std::vector<std::string> lines;
  // Only a matrix other than the identity is logged, with its nine values in stored order.
  if (config.displayMatrix != kIdentityMatrix) {
    std::string matrix = "display matrix:";
    for (int32_t value : config.displayMatrix) matrix += " " + std::to_string(value);
    lines.push_back(matrix);
  }
  if (!config.telemetryEntry.empty()) lines.push_back("telemetry track: gpmd (" + config.telemetryHandlerName + ")");
  if (config.hasTimecodeStart) lines.push_back("timecode start frame:" + std::to_string(config.timecodeStartFrame));
  for (const std::string& track : config.droppedTracks) lines.push_back("track not carried over: " + track);
  return lines;
}

void LearnTrackDetails(Mp4BoxReader* reader, int32_t videoTrack, int32_t audioTrack, Mp4RepairConfig* learned) {
  for (int32_t track = 0; track < mp4ff_total_tracks(reader); ++track) {
    const Mp4BoxTrack* t = trackAt(reader, track);
    if (!t) continue;
    if (track == videoTrack) {
      // A header without a readable matrix leaves whatever matrix learned already held.
      if (t->matrixRead) learned->displayMatrix = t->matrix;
      learned->videoLanguage = LanguageOf(t->language);
      learned->videoHandlerName = t->handlerName;
      learned->videoEntry = t->sampleEntry;
    } else if (track == audioTrack) {
      learned->audioLanguage = LanguageOf(t->language);
      learned->audioHandlerName = t->handlerName;
      learned->audioEntry = t->sampleEntry;
    } else if (t->entryType == FourCC("gpmd") && !t->sampleEntry.empty() && learned->telemetryEntry.empty()) {
      learnTelemetry(reader, track, *t, learned);
    } else if (t->entryType == FourCC("tmcd") && !t->sampleEntry.empty() && learned->timecodeEntry.empty()) {
      learnTimecode(reader, track, *t, learned);
    } else {
      learned->droppedTracks.push_back("'" + FourCCText(t->entryType) + "' (" + t->handlerName + ")");
    }
  }
}

}  // namespace media::mp4
