// How many video and sound frames a written MP4's index holds: a save
// checks that ffmpeg took every frame it was given.
#pragma once

#include <cstdint>
#include <string>

namespace media::mp4 {

// False when the file cannot be opened as MP4; a missing track counts 0.
bool CountResultFrames(const std::string& path, int64_t* videoFrames, int64_t* audioFrames);

}  // namespace media::mp4
