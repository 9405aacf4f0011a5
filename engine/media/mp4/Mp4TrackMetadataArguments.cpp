/*
 * Builds the ffmpeg -metadata options that name the output's streams after the sample's tracks and
 * set a starting timecode. TrackMetadataArguments adds language and handler pairs for each stream
 * through addStreamMetadata. When a timecode start was learned, it turns the start frame into text
 * with TimecodeText, using the video rate and the drop-frame flag from the kept timecode entry.
 */
#include "mp4/Mp4TrackMetadataArguments.h"

#include <cmath>
#include <cstdio>

#include "BigEndian.h"

namespace media::mp4 {

namespace {

// Timecode entry: flags at byte 20 (bit 0: drop frame), frames per second at 32.
constexpr size_t kTimecodeFlags = 20;
constexpr size_t kTimecodeFrames = 32;

void addStreamMetadata(const char* stream, const std::string& language, const std::string& handler,
                       std::vector<std::string>* arguments) {
  const std::string option = std::string("-metadata:s:") + stream;
  // Each non-empty value adds one option and value pair, e.g. "-metadata:s:a:0" then
  // "language=eng"; empty values add nothing.
  if (!language.empty()) arguments->insert(arguments->end(), {option, "language=" + language});
  if (!handler.empty()) arguments->insert(arguments->end(), {option, "handler_name=" + handler});
}

}  // namespace

std::string TimecodeText(uint32_t frame, uint32_t framesPerSecond, bool dropFrame) {
  if (framesPerSecond == 0) return "";
  // Frame 90061 at 25 fps leaves 11 frames over 3602 seconds, giving "01:00:02:11"; hours wrap
  // past 24.
  const uint32_t frames = frame % framesPerSecond;
  const uint32_t seconds = frame / framesPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60,
                dropFrame ? ';' : ':', frames);
  return text;
}

std::vector<std::string> TrackMetadataArguments(const Mp4RepairConfig& config, bool hasAudio, bool hasTelemetry) {
  std::vector<std::string> arguments;
  addStreamMetadata("v:0", config.videoLanguage, config.videoHandlerName, &arguments);
  if (hasAudio) addStreamMetadata("a:0", config.audioLanguage, config.audioHandlerName, &arguments);
  if (hasTelemetry) addStreamMetadata("d:0", config.telemetryLanguage, config.telemetryHandlerName, &arguments);
  if (config.hasTimecodeStart) {
    // The muxer counts the timecode at the video's whole rate; the exact
    // description and start frame are written into its track after the mux.
    const std::vector<uint8_t>& entry = config.timecodeEntry;
    // A rate of 29.97 rounds to 30. Only when no positive rate is known does the single byte at
    // offset 32 of the entry stand in; an entry too short leaves 0, which yields no timecode
    // option.
    uint32_t rate = static_cast<uint32_t>(std::lround(config.frameRate > 0 ? config.frameRate : 0));
    if (rate == 0 && entry.size() > kTimecodeFrames) rate = entry[kTimecodeFrames];
    // The flag word is read big-endian; an entry shorter than 24 bytes counts as non-drop.
    const bool drop = entry.size() >= kTimecodeFlags + 4 && (util::ReadBe32(entry.data() + kTimecodeFlags) & 1) != 0;
    const std::string timecode = TimecodeText(config.timecodeStartFrame, rate, drop);
    if (!timecode.empty()) arguments.insert(arguments.end(), {"-metadata:s:v:0", "timecode=" + timecode});
  }
  return arguments;
}

}  // namespace media::mp4
