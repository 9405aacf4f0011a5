/*
 * Tests util::RunChild and the C-style runCommandWithTask and stopTask: arguments passed without a
 * shell, both output streams read fully, long output capped while keeping both its ends, exit
 * status and signal reported, and stopping limited to children the runner started itself, picked
 * by owner.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ChildProcess.h"
#include "CommandRunner.h"

namespace {

// printf reuses its "%s|" format for each remaining argument, so the output is each argument
// followed by "|"; any quoting, splitting or substitution by a shell would change it.
TEST(ChildProcess, ArgumentsReachTheProgramVerbatim) {
  const std::vector<std::string> tricky = {"a b",  "'quoted'",   "\"double\"", "$(touch pwned)",
                                           "`id`", "; rm -rf x", "caf\xc3\xa9"};
  std::vector<std::string> arguments = {"%s|"};
  arguments.insert(arguments.end(), tricky.begin(), tricky.end());
  const util::ChildResult result = util::RunChild("/usr/bin/printf", arguments);
  ASSERT_TRUE(result.succeeded());
  std::string expected;
  for (const auto& t : tricky) expected += t + "|";
  EXPECT_EQ(result.standardOutput, expected);
}

// The 16 MiB cap (16u << 20) lies above the 4,000,000 bytes of each stream, so neither is cut.
TEST(ChildProcess, DrainsBothPipesSoALoudChildNeverStalls) {
  // 4 MB on standard error and 4 MB on standard output: far beyond a pipe's buffer.
  const util::ChildResult result = util::RunChild(
      "/bin/sh", {"-c", "head -c 4000000 /dev/zero | tr '\\0' e >&2; head -c 4000000 /dev/zero | tr '\\0' o"},
      16u << 20);
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardError.size(), 4000000u);
  EXPECT_EQ(result.standardOutput.size(), 4000000u);
}

TEST(ChildProcess, LongOutputKeepsHeadAndTail) {
  const util::ChildResult result =
      util::RunChild("/bin/sh", {"-c", "echo FIRST; head -c 3000000 /dev/zero | tr '\\0' x; echo; echo LAST"}, 1000);
  // The cap is 1000 bytes against over 3 MB of output; up to 100 bytes above the cap are allowed,
  // and the first and last lines must both survive.
  EXPECT_LT(result.standardOutput.size(), 1100u);
  EXPECT_EQ(result.standardOutput.rfind("FIRST", 0), 0u);
  EXPECT_NE(result.standardOutput.find("LAST"), std::string::npos);
}

TEST(ChildProcess, ExitStatusAndMissingProgram) {
  EXPECT_EQ(util::RunChild("/bin/sh", {"-c", "exit 3"}).exitStatus, 3);
  const util::ChildResult missing = util::RunChild("/nonexistent/ffmpeg", {"-version"});
  EXPECT_FALSE(missing.succeeded());
  // A program that cannot be started makes runCommandWithTask return empty text.
  EXPECT_EQ(runCommandWithTask("/nonexistent/ffmpeg", 0, nullptr), "");
}

TEST(ChildProcess, StopEndsOwnChildrenWithTheirGroupButNoStranger) {
  // A process of the user's that the engine did not start.
  const pid_t stranger = fork();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  util::ChildResult result;
  const auto started = std::chrono::steady_clock::now();
  std::thread runner([&] { result = util::RunChild("/bin/sh", {"-c", "sleep 30 & sleep 30; wait"}); });
  // The pause lets the runner thread start the shell before it is stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The 1 is the one child RunChild started; ending only the shell would leave its background
  // sleep running and its wait holding the run, so the ten-second bound shows the whole group
  // went.
  EXPECT_EQ(stopTask(), 1);
  runner.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(result.killed);
  EXPECT_EQ(result.termSignal, SIGKILL);
  // Signal 0 only tests that the process still exists.
  EXPECT_EQ(kill(stranger, 0), 0) << "a process the engine did not start was ended";
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
  // Nothing is left to stop.
  EXPECT_EQ(stopTask(), 0);
}

TEST(ChildProcess, StopByOwnerEndsOnlyThatOwnersChild) {
  int mine = 0;
  int theirs = 0;
  util::ChildResult first;
  util::ChildResult second;
  std::thread a([&] { first = util::RunChild("/bin/sleep", {"30"}, 4096, &mine); });
  std::thread b([&] { second = util::RunChild("/bin/sleep", {"2"}, 4096, &theirs); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The owner is told apart by the address of an int, so only the child run with &mine is ended.
  EXPECT_EQ(util::StopChildrenOf(&mine, SIGTERM), 1);
  a.join();
  b.join();
  EXPECT_TRUE(first.killed);
  EXPECT_EQ(first.termSignal, SIGTERM);
  EXPECT_FALSE(second.killed);
  EXPECT_EQ(second.exitStatus, 0) << "another owner's child ran to its end";
  EXPECT_EQ(util::StopChildrenOf(&mine, SIGTERM), 0);
  // A null owner matches no running child.
  EXPECT_EQ(util::StopChildrenOf(nullptr, SIGTERM), 0);
}

TEST(CommandRunner, JoinsOutputAndErrorText) {
  const char* arguments[] = {"-c", "printf out; printf err >&2"};
  // With text on both streams the result is the output, then "GeneralInfo:\n", then the error
  // text; with output alone no separator is added.
  EXPECT_EQ(runCommandWithTask("/bin/sh", 2, arguments), "outGeneralInfo:\nerr");
  const char* quiet[] = {"-c", "printf only"};
  EXPECT_EQ(runCommandWithTask("/bin/sh", 2, quiet), "only");
}

}  // namespace
