// How far into each track's media the shown presentation starts, from the
// edit lists of a healthy file (ISO/IEC 14496-12 §8.6.6): AAC encoder
// priming on the sound track, the B-frame delay on the video track. A
// repaired file must keep these, or the sound plays early or late by them
// from its first second on.
#pragma once

#include <string>

namespace media::mp4 {

struct EditListShifts {
  bool read = false;  // the file's moov was read; shifts of tracks without edits are 0
  // Seconds of media before the first shown moment (the first edit's media
  // time), less any empty edit in front of it.
  double video = 0;
  double audio = 0;
};

// The first video and first sound track of the file at path.
EditListShifts ReadEditListShifts(const std::string& path);

}  // namespace media::mp4
