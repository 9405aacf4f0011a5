// Loads Reelfix.so from the folder of this executable, as every host does.
#pragma once

#include <string>

#include "reelfix/Reelfix.h"

namespace reelfix_cli {

// The engine's manager, or null with `error` set.
IVideoRepairManager* LoadEngine(std::string& error);

// The engine's quick-exit clean-up (kills its children, removes the files it
// was writing); null until the engine is loaded or when it has none.
// Async-signal-safe.
ReelfixDiscardUnfinishedFunction EngineDiscardFunction();

// The engine's "delete the repaired copy of this file" (ReelfixDiscardRepaired),
// or null when the engine has none.
ReelfixDiscardRepairedFunction EngineDiscardRepairedFunction();

// Folder of the running executable.
std::string ExecutableFolder();

}  // namespace reelfix_cli
