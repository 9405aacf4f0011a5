/*
 * Turns a C argument array into strings for util::RunChild and folds the child's error text after
 * its output for the log; stopTask forwards to StopAllChildren.
 */
#include "CommandRunner.h"

#include <vector>

#include "ChildProcess.h"

std::string runCommandWithTask(const std::string& program, int argumentCount, const char* const* arguments) {
  std::vector<std::string> argv;
  // A null array counts as no arguments, and a null entry becomes an empty string.
  for (int i = 0; i < argumentCount && arguments; ++i) argv.emplace_back(arguments[i] ? arguments[i] : "");
  const util::ChildResult result = util::RunChild(program, argv);
  // A program that never started yields an empty string, the same as one that printed nothing.
  if (!result.started) return {};
  if (result.standardError.empty()) return result.standardOutput;
  return result.standardOutput + "GeneralInfo:\n" + result.standardError;
}

int stopTask() {
  return util::StopAllChildren();
}
