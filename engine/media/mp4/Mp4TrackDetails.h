// What the sample's tracks say beside their pictures and sound: how the
// picture is turned, languages and handler names, and the camera's telemetry
// and timecode tracks, learned so that the repaired file carries them too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mp4/Mp4BoxReader.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// Four-character codes as the boxes hold them (big-endian).
constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
         uint32_t(uint8_t(code[3]));
}
std::string FourCCText(uint32_t code);

// Three letters of a packed ISO 639-2/T language; "eng" for QuickTime's
// Macintosh code 0; empty for "und", the other Macintosh codes and anything
// that is no language.
std::string LanguageOf(uint16_t packed);

// The duration most of the track's samples have, in its time scale; for a
// track of one sample, that sample's.
uint32_t UsualSampleDuration(const Mp4BoxReader* reader, int32_t track);

// Log lines on what the repair carries over beside the codecs, and on each
// track of the sample it cannot carry.
std::vector<std::string> TrackDetailLines(const Mp4RepairConfig& config);

// Learns from every track of the sample. videoTrack and audioTrack are the
// tracks the repair rebuilds (-1: none); every other track is a telemetry or
// timecode track the repair keeps, or noted as dropped.
void LearnTrackDetails(Mp4BoxReader* reader, int32_t videoTrack, int32_t audioTrack, Mp4RepairConfig* learned);

}  // namespace media::mp4
