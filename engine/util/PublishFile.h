// How a result gets its name in the user's folder. It is written under a new
// private name first (created exclusively, so it is never shared), and only
// when complete is it given the first free name, atomically: another program
// saving into the same folder at the same moment can never be replaced,
// mixed with, or shown a half-written file.
#pragma once

#include <string>

namespace util {

// folder + "/.reelfix-" + a fresh UUID + ".part." + extension. The extension
// stays last, because ffmpeg picks its muxer by it.
std::string PrivateTemporaryPath(const std::string& folder, const std::string& extension);

// "name.ext", then "name (1).ext", "name (2).ext" ...: the n-th candidate.
std::string NumberedName(const std::string& fileName, int n);

// Gives the finished file `temporary` the first free name of `fileName`'s
// series in `folder`, without ever replacing an existing entry. On success
// `published` holds the new path and the temporary is gone. On failure the
// temporary is left in place and `error` holds the errno.
bool PublishFile(const std::string& temporary, const std::string& folder, const std::string& fileName,
                 std::string& published, int& error);

}  // namespace util
