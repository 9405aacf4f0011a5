// Loads Reelfix.so from the folder of this executable, as every host does.
#pragma once

#include <string>

#include "reelfix/Reelfix.h"

namespace reelfix_cli {

// The engine's manager, or null with `error` set.
IVideoRepairManager* LoadEngine(std::string& error);

// Folder of the running executable.
std::string ExecutableFolder();

}  // namespace reelfix_cli
