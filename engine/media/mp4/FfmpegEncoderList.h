// Which encoders an ffmpeg program offers: an attempt that asks for one it
// lacks can only fail, so it is not started at all.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace media::mp4 {

// The encoder names in the text `ffmpeg -encoders` prints; nullopt when the
// text is no such list.
std::optional<std::set<std::string>> ParseEncoderList(const std::string& text);

// The encoders of the program at `ffmpeg`, asked once per process for each
// program path; nullopt when the program did not answer with a list (then
// nothing is known to be missing).
std::optional<std::set<std::string>> EncodersOf(const std::string& ffmpeg);

}  // namespace media::mp4
