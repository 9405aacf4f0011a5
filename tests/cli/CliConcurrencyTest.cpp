// Two reelfix runs started together, each saving a different clip under the
// same name into one folder: both copies are kept, whole and apart, and each
// run names the file it really wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/CliFixture.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// One test parameter; its name becomes the test's name suffix, so it must stay a valid gtest
// identifier.
struct Mode {
  std::string name;
  std::string fileName;  // both damaged clips carry it, in folders a/ and b/
  bool advanced;         // with --sample
};

// Lets gtest print the mode by name in failure messages instead of dumping the struct's bytes.
void PrintTo(const Mode& mode, std::ostream* out) {
  *out << mode.name;
}

class CliConcurrency : public CliFixture, public ::testing::WithParamInterface<Mode> {
 protected:
  // Both inputs share one file name but differ in content, so their repaired frame counts can tell
  // them apart.
  void makeInputs(const Mode& mode) {
    fs::create_directories(dir.file("a"));
    fs::create_directories(dir.file("b"));
    if (mode.advanced) {
      // Camera clips cut short, repaired with a healthy clip of the same settings.
      MakeHealthyClip(dir.file("sample.MP4"), ".mp4", 3);
      MakeHealthyClip(dir.file("a/" + mode.fileName), ".mp4", 4);
      MakeHealthyClip(dir.file("b/" + mode.fileName), ".mp4", 8);
      for (const char* folder : {"a/", "b/"}) {
        const std::string path = dir.file(folder + mode.fileName);
        // Keeps the first seven tenths of each clip; a 1000-byte file becomes 700 bytes, since
        // integer division rounds down.
        TruncateTo(path, FileSize(path) * 7 / 10);
      }
    } else {
      MakeDamagedClip(dir.file("a/" + mode.fileName), 1);
      MakeDamagedClip(dir.file("b/" + mode.fileName), 3);
    }
  }
  std::vector<std::string> arguments(const Mode& mode, const std::string& input, const std::string& out) {
    std::vector<std::string> all = {"repair", input, "-o", out};
    // The sample path is relative, so it resolves against the fixture folder that each process is
    // started in.
    if (mode.advanced) all.insert(all.end(), {"--sample", "sample.MP4"});
    return all;
  }
};

// "INPUT -> OUTPUT" of the one file a run saved, or "" when it printed no such line.
std::string savedPath(const std::string& out, const std::string& input) {
  const std::string prefix = input + " -> ";
  // The prefix test runs first and needs a non-empty string, so back() is never reached on empty
  // output; anything other than exactly one line yields "".
  if (out.rfind(prefix, 0) != 0 || out.back() != '\n') return "";
  // Strips the prefix and the final newline, so "a/X.mkv -> out1/X (1).mkv\n" gives "out1/X
  // (1).mkv".
  const std::string rest = out.substr(prefix.size(), out.size() - prefix.size() - 1);
  return rest.find('\n') == std::string::npos ? rest : "";
}

TEST_P(CliConcurrency, TwoRunsSavingOneNameKeepBothCopies) {
  const Mode& mode = GetParam();
  makeInputs(mode);
  ASSERT_FALSE(HasFatalFailure());
  const std::string inputs[2] = {"a/" + mode.fileName, "b/" + mode.fileName};

  // Alone, each clip comes back with this many video frames.
  int frames[2];
  // Each clip is first repaired alone into its own folder, where no name clash can occur, to get
  // reference frame counts.
  for (int i = 0; i < 2; ++i) {
    const std::string solo = "solo" + std::to_string(i);
    CliProcess process(ReelfixProgram(), arguments(mode, inputs[i], solo), dir.path());
    const CliOutcome outcome = process.wait();
    ASSERT_EQ(outcome.exitCode, 0) << inputs[i] << " alone: " << outcome.describe() << "\n" << outcome.err;
    frames[i] = CountPackets(dir.file(solo + "/" + mode.fileName), "v:0");
  }
  // With equal counts the per-run frame check could not catch two runs that printed each other's
  // files.
  ASSERT_NE(frames[0], frames[1]) << "the two clips must be told apart by their frame counts";

  const fs::path name(mode.fileName);
  // For "X.mkv" this is {"X.mkv", "X (1).mkv"}: one run keeps the plain name and the other gets
  // the numbered one.
  const std::set<std::string> expectedNames = {mode.fileName,
                                               name.stem().string() + " (1)" + name.extension().string()};
  // The race is retried over ten rounds, each in a fresh folder out1 to out10, so earlier files
  // never collide.
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string out = "out" + std::to_string(round);
    StartGate gate;
    CliProcess first(ReelfixProgram(), arguments(mode, inputs[0], out), dir.path(), &gate);
    CliProcess second(ReelfixProgram(), arguments(mode, inputs[1], out), dir.path(), &gate);
    // Both processes are handed the same gate, and it is opened only after both exist, so neither
    // run gets a head start.
    gate.open();
    const CliOutcome outcomes[2] = {first.wait(), second.wait()};

    std::set<std::string> printed;
    std::set<std::string> hashes;
    for (int i = 0; i < 2; ++i) {
      const CliOutcome& outcome = outcomes[i];
      EXPECT_EQ(outcome.exitCode, 0) << inputs[i] << ": " << outcome.describe() << "\n" << outcome.err;
      const std::string saved = savedPath(outcome.out, inputs[i]);
      EXPECT_FALSE(saved.empty()) << inputs[i] << " printed no \"INPUT -> OUTPUT\" line:\n" << outcome.out;
      if (saved.empty()) continue;
      printed.insert(saved);
      hashes.insert(Sha1OfFile(saved));
      std::string errors;
      EXPECT_TRUE(DecodesCleanly(saved, &errors)) << saved << ": " << errors;
      // Ties each printed path to its own input: a swapped or overwritten file shows the other
      // clip's frame count.
      EXPECT_EQ(CountPackets(saved, "v:0"), frames[i])
          << "the run for " << inputs[i] << " printed " << saved << ", which holds another clip";
    }
    EXPECT_EQ(printed.size(), 2u) << "both runs printed the same output";
    EXPECT_EQ(hashes.size(), 2u) << "the two saved files have the same content";

    std::set<std::string> names;
    // Listing the whole folder also catches extra or leftover files next to the two expected
    // names.
    for (const auto& entry : fs::directory_iterator(dir.file(out))) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, expectedNames);
    EXPECT_TRUE(noWorkFolderLeft());
    if (HasFailure()) break;  // one failed round tells the story
  }
}

// The third argument names each instance after Mode::name.
INSTANTIATE_TEST_SUITE_P(Modes, CliConcurrency,
                         ::testing::Values(Mode{"GeneralRepairOfTwoMkv", "X.mkv", false},
                                           Mode{"AdvancedRepairOfTwoCameraClips", "GOPR0001.MP4", true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return info.param.name; });

}  // namespace
