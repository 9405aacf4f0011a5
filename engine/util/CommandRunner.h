// Runs an outside program and returns what it printed, for the log.
#pragma once

#include <string>

// Output text, followed by "GeneralInfo:\n" and the error text when there is any.
std::string runCommandWithTask(const std::string& program, int argumentCount, const char* const* arguments);

// Ends the programs that runCommandWithTask is running, and only those.
// Returns how many were ended.
int stopTask();
