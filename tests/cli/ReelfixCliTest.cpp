// The reelfix command line end to end: usage, exit codes, JSON, a stop.
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/ManagerFixture.h"
#include "support/PacketList.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// ffmpeg codec arguments for the fixture's clips: MPEG-4 video and AAC audio, a mix that a plain
// remux can carry.
const std::vector<std::string> kClip = {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"};

// Runs the built reelfix binary as a child process against files made in a fresh TempDir for each
// test.
class ReelfixCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keep the engine's log and work folders inside the test's own folder.
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    // The log file that RepairsAndSavesUnderTheOwnName reads back is found under this state
    // folder, at state/reelfix/KqVideoRepair.log.
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  }
  ProgramRun reelfix(const std::vector<std::string>& arguments) {
    // The binary is taken from BinDir, so each run uses the same build as the test.
    return testing_support::Run(BinDir() + "/reelfix", arguments);
  }
  // A clip that a remux mends: garbage after its end.
  std::string damagedClip(const std::string& name) {
    const std::string path = dir.file(name);
    // A two-second clip with kClip codecs is made first; the 8192 bytes added after its end are
    // the damage.
    MakeClip(path, 2, kClip);
    AppendGarbage(path, 8192);
    return path;
  }
  // An MP4 cut before its moov: nothing a remux can do.
  std::string hopelessClip(const std::string& name) {
    const std::string path = dir.file(name);
    MakeClip(path, 2, kClip);
    const std::vector<uint8_t> bytes = ReadFile(path);
    const std::string moov = "moov";
    // find_end finds the last "moov" in the file; the extra 4 bytes step back over the box's
    // 32-bit size field, so the file ends right before the whole moov box header.
    const auto at = std::find_end(bytes.begin(), bytes.end(), moov.begin(), moov.end());
    TruncateTo(path, at - bytes.begin() - 4);
    return path;
  }
  // True when the engine's work folder under the test cache is missing or empty, so a run that
  // cleaned up after itself passes either way.
  bool noWorkFolderLeft() {
    const fs::path cache = dir.file("cache/reelfix");
    // fs::is_empty would throw on a missing path, so existence is checked first.
    if (!fs::exists(cache)) return true;
    return fs::is_empty(cache);
  }
  // Owns the folder that holds every input, output and the cache and state folders of the test.
  TempDir dir;
};

TEST_F(ReelfixCli, UsageErrorsExitWithTwo) {
  // One bad command line, the message expected after "reelfix: ", and whether a --json variant is
  // tried as well.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    bool withJson;  // the same line with --json added still fails the same way
  };
  const Case cases[] = {
      {{}, "missing command", false},
      {{"mend", "a.mov"}, "unknown command 'mend'", true},
      {{"repair", "a.mov"}, "no output folder", true},
      {{"repair", "-o", "out"}, "no file to repair", true},
      {{"repair", "a.mov", "-o"}, "option -o needs a value", false},
      {{"repair", "a.mov", "-o", "out", "--fast"}, "unknown option '--fast'", true},
      {{"repair", "a.mov", "-o", "out", "--frames-list", "f.txt"},
       "--frames-list needs --sample and exactly one file",
       true},
      {{"repair", "a.mov", "-o", "out", "--sample", "s.mov", "--frames-list", ""},
       "option --frames-list needs a file name",
       true},
      {{"repair", "a.mov", "-o", "out", "--sample", "s.mov", "--frames-list="},
       "option --frames-list needs a file name",
       true},
  };
  for (const Case& c : cases) {
    const ProgramRun run = reelfix(c.arguments);
    // A usage error exits with 2, names its cause on standard error, shows the usage text there
    // and leaves standard output empty.
    EXPECT_EQ(run.exitStatus, 2) << c.message;
    EXPECT_NE(run.err.find("reelfix: " + c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
    EXPECT_EQ(run.out, "") << c.message;
    if (!c.withJson) continue;
    // Asked for JSON, a run that never started still prints one document.
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--json");
    const ProgramRun json = reelfix(arguments);
    EXPECT_EQ(json.exitStatus, 2) << c.message;
    try {
      const auto report = Poco::JSON::Parser().parse(json.out).extract<Poco::JSON::Object::Ptr>();
      // The report's error field carries the same message, no files are listed and the saved count
      // is 0.
      EXPECT_NE(report->getValue<std::string>("error").find(c.message), std::string::npos) << json.out;
      EXPECT_EQ(report->getArray("files")->size(), 0u);
      EXPECT_EQ(report->getValue<int>("saved"), 0);
    } catch (const std::exception& error) {
      // A parse failure is recorded as a test failure here rather than thrown, so the loop goes on
      // to the remaining cases.
      ADD_FAILURE() << c.message << ": no JSON document (" << error.what() << "):\n" << json.out;
    }
  }
  EXPECT_EQ(reelfix({"--help"}).exitStatus, 0);
  const ProgramRun version = reelfix({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // REELFIX_VERSION is a string literal joined at compile time, so the expected line is the whole
  // version output.
  EXPECT_EQ(version.out, "reelfix (Fixaro) " REELFIX_VERSION "\n");
}

// --help and --version win wherever they stand, answer on standard output
// with status 0, and fail when that output cannot be written.
TEST_F(ReelfixCli, HelpAndVersionAnswerOnStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: reelfix repair"},
      {{"-h"}, "Usage: reelfix repair"},
      {{"repair", "a.mov", "-o", "out", "--help"}, "Usage: reelfix repair"},
      {{"--version"}, "reelfix (Fixaro) " REELFIX_VERSION},
      {{"repair", "a.mov", "--version"}, "reelfix (Fixaro) " REELFIX_VERSION},
  };
  for (const Case& c : cases) {
    const ProgramRun run = reelfix(c.arguments);
    EXPECT_EQ(run.exitStatus, 0) << c.arguments.back();
    // The first line of standard output must begin with firstLine: rfind with position 0 only
    // matches at the start. When there is no newline, substr keeps the whole output.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')).rfind(c.firstLine, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // The help text points to the reelfix(1) manual page.
  EXPECT_NE(reelfix({"--help"}).out.find("reelfix(1)"), std::string::npos);

  // /dev/full makes every write fail with ENOSPC. Through bash, $0 is the reelfix path and $1 the
  // option, and exec keeps the redirection on reelfix itself.
  for (const std::string option : {"--help", "--version"}) {
    const ProgramRun full =
        testing_support::Run("bash", {"-c", "exec \"$0\" \"$1\" > /dev/full", BinDir() + "/reelfix", option});
    // A failed write of the help or version text turns exit status 0 into 1 with a message on
    // standard error.
    EXPECT_EQ(full.exitStatus, 1) << option;
    EXPECT_NE(full.err.find("reelfix: write error: No space left on device"), std::string::npos) << full.err;
  }
}

// A reelfix without its engine beside it fails, and --json still says why.
TEST_F(ReelfixCli, AMissingEngineIsReportedInJson) {
  // A copy of the binary in a folder of its own has no Reelfix.so beside it.
  const std::string lonely = dir.file("lonely/reelfix");
  fs::create_directories(dir.file("lonely"));
  fs::copy_file(BinDir() + "/reelfix", lonely);
  const std::string video = damagedClip("clip.mkv");
  const ProgramRun run = testing_support::Run(lonely, {"repair", video, "-o", dir.file("out"), "--json"});
  // A missing engine is a run failure with status 1, not a usage error with 2.
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const auto report = Poco::JSON::Parser().parse(run.out).extract<Poco::JSON::Object::Ptr>();
  EXPECT_NE(report->getValue<std::string>("error").find("Reelfix.so"), std::string::npos) << run.out;
  // The one input file is still listed and counted as failed, so the report keeps one entry per
  // file.
  ASSERT_EQ(report->getArray("files")->size(), 1u);
  EXPECT_EQ(report->getArray("files")->getObject(0)->getValue<std::string>("status"), "failed");
  EXPECT_EQ(report->getValue<int>("failed"), 1);
}

TEST_F(ReelfixCli, RepairsAndSavesUnderTheOwnName) {
  // The space in the name checks that the output keeps the input's file name unchanged.
  const std::string video = damagedClip("Holiday clip.mkv");
  const std::string before = Sha1OfFile(video);
  // out/nested does not exist yet; the run has to create both folders.
  const ProgramRun run = reelfix({"repair", video, "-o", dir.file("out/nested")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(DecodesCleanly(dir.file("out/nested/Holiday clip.mkv")));
  EXPECT_EQ(run.out, video + " -> " + dir.file("out/nested/Holiday clip.mkv") + "\n");
  EXPECT_EQ(Sha1OfFile(video), before);
  // Progress goes to standard error as plain lines when it is not a terminal.
  EXPECT_NE(run.err.find("repairing Holiday clip.mkv: 100%"), std::string::npos) << run.err;
  EXPECT_TRUE(noWorkFolderLeft());

  // A second repair into the same folder does not replace the first result but saves as "Holiday
  // clip (1).mkv".
  const ProgramRun again = reelfix({"repair", video, "-o", dir.file("out/nested")});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_TRUE(fs::exists(dir.file("out/nested/Holiday clip (1).mkv")));
  // Once saved, the work-folder copy goes at once, not at the end of the run.
  const std::vector<uint8_t> bytes = ReadFile(dir.file("state/reelfix/KqVideoRepair.log"));
  const std::string log(bytes.begin(), bytes.end());
  const std::string discarded = "Discarded the repaired copy of: " + video;
  size_t count = 0;
  // Searching again from at + 1 counts every occurrence; two runs must log the discard twice, once
  // each.
  for (size_t at = log.find(discarded); at != std::string::npos; at = log.find(discarded, at + 1)) ++count;
  EXPECT_EQ(count, 2u);
}

TEST_F(ReelfixCli, JsonReportsEachFileAndKeepGoingContinues) {
  const std::string good = damagedClip("good.mkv");
  const std::string hopeless = hopelessClip("hopeless.mp4");
  const std::string missing = dir.file("missing.mov");
  // Inputs are given as hopeless, missing, then good, so the report order and --keep-going can
  // both be checked: without it the good file would be skipped.
  const ProgramRun run = reelfix({"repair", hopeless, missing, good, "-o", dir.file("out"), "--keep-going", "--json"});
  // Any failed file makes the exit status 1, even when another file was saved.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("reelfix: " + hopeless + ": repair failed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("reelfix: " + missing + ": cannot open the file: No such file or directory"),
            std::string::npos)
      << run.err;

  const auto report = Poco::JSON::Parser().parse(run.out).extract<Poco::JSON::Object::Ptr>();
  const auto files = report->getArray("files");
  ASSERT_EQ(files->size(), 3u);
  // The files array keeps the order of the command line.
  EXPECT_EQ(files->getObject(0)->getValue<std::string>("status"), "failed");
  EXPECT_EQ(files->getObject(0)->getValue<std::string>("input"), hopeless);
  EXPECT_EQ(files->getObject(1)->getValue<std::string>("status"), "failed");
  EXPECT_EQ(files->getObject(2)->getValue<std::string>("status"), "saved");
  // A file mended without --sample is reported in "general" mode.
  EXPECT_EQ(files->getObject(2)->getValue<std::string>("mode"), "general");
  EXPECT_EQ(files->getObject(2)->getValue<std::string>("output"), dir.file("out/good.mkv"));
  EXPECT_EQ(report->getValue<int>("saved"), 1);
  EXPECT_EQ(report->getValue<int>("failed"), 2);
  EXPECT_FALSE(report->getValue<bool>("interrupted"));
  EXPECT_TRUE(Opens(dir.file("out/good.mkv")));
  // A failed repair leaves no output file behind.
  EXPECT_FALSE(fs::exists(dir.file("out/hopeless.mp4")));
}

TEST_F(ReelfixCli, FirstFailureSkipsTheRestWithoutKeepGoing) {
  const std::string hopeless = hopelessClip("hopeless.mp4");
  const std::string good = damagedClip("good.mkv");
  // Without --keep-going the first failure ends the run.
  const ProgramRun run = reelfix({"repair", hopeless, good, "-o", dir.file("out"), "--json"});
  EXPECT_EQ(run.exitStatus, 1);
  const auto report = Poco::JSON::Parser().parse(run.out).extract<Poco::JSON::Object::Ptr>();
  // The file after the failure is listed as skipped rather than left out, and nothing is written
  // for it.
  EXPECT_EQ(report->getArray("files")->getObject(1)->getValue<std::string>("status"), "skipped");
  EXPECT_FALSE(fs::exists(dir.file("out/good.mkv")));
}

TEST_F(ReelfixCli, BadSampleIsRefusedBeforeAnyWork) {
  const std::string good = damagedClip("good.mkv");
  // The sample does not exist; the run must stop with status 1 before the good input is repaired.
  const ProgramRun run = reelfix({"repair", good, "-o", dir.file("out"), "--sample", dir.file("nope.mkv")});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("nope.mkv: cannot open the sample"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir.file("out/good.mkv")));
}

TEST_F(ReelfixCli, InterruptStopsTheRemuxAndLeavesNothingBehind) {
  // Large enough that the remux takes about a second.
  const std::string clip = dir.file("clip.mkv");
  // Quality 1 at 1280x720 gives large frames, so the copy below has a lot of data to remux.
  MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "4", "-c:v", "mpeg4", "-q:v", "1", clip});
  const std::string big = dir.file("big.mkv");
  // -stream_loop 40 plays the clip 41 times in all, about 164 seconds of copied packets.
  MakeMedia({"-stream_loop", "40", "-i", clip, "-c", "copy", big});
  // A second input checks that the stop ends the whole run and not just the current file.
  const std::string second = damagedClip("second.mkv");

  // Standard error of the child goes through this pipe, so the test can watch progress lines as
  // they arrive.
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  const std::string program = BinDir() + "/reelfix";
  const std::string out = dir.file("out");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output goes to /dev/null; only standard error matters here.
    dup2(errPipe[1], 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(program.c_str(), "reelfix", "repair", big.c_str(), second.c_str(), "-o", out.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails; 127 tells that apart from reelfix's own exit statuses.
    _exit(127);
  }
  // The parent closes its copy of the write end, so read returns 0 once the child exits and the
  // loop ends.
  close(errPipe[1]);
  std::string err;
  char buffer[4096];
  bool signalled = false;
  std::chrono::steady_clock::time_point sentAt;
  for (ssize_t got; (got = read(errPipe[0], buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<size_t>(got));
    // 5 % is sent just before ffmpeg starts.
    if (!signalled && err.find("repairing big.mkv: 5%") != std::string::npos) {
      kill(child, SIGINT);
      signalled = true;
      sentAt = std::chrono::steady_clock::now();
    }
  }
  close(errPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(signalled) << err;
  // Time is measured from the signal to the end of the child, so a stop that waited for the remux
  // to finish fails this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - sentAt, std::chrono::seconds(5));
  // reelfix must catch SIGINT and exit with status 1 itself, not be killed by the signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("reelfix: interrupted"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(out + "/big.mkv"));
  EXPECT_FALSE(fs::exists(out + "/second.mkv")) << "the run must not go on after a stop";
  EXPECT_TRUE(noWorkFolderLeft());
}

// An MP4 cut inside its media data, repaired with a healthy clip of the same
// settings as sample: saved under its own name, with the frame list beside.
TEST_F(ReelfixCli, AdvancedRepairOfACutMp4WithFrameList) {
  // No B-frames (-bf 0) keeps the packet order simple, and the same settings are used for the
  // damaged file and its sample.
  const std::vector<std::string> h264 = {"-c:v",    "libx264", "-preset", "veryfast", "-pix_fmt",
                                         "yuv420p", "-bf",     "0",       "-c:a",     "aac"};
  const std::string sample = dir.file("sample.mp4");
  const std::string damaged = dir.file("cut.mp4");
  MakeClip(sample, 3, h264);
  MakeClip(damaged, 8, h264);
  // Cutting at 7/10 of the size ends the file inside its media data and drops the index that
  // follows it.
  TruncateTo(damaged, FileSize(damaged) * 7 / 10);
  const std::string list = dir.file("frames.txt");
  const ProgramRun run = reelfix({"repair", damaged, "-o", dir.file("out"), "--sample", sample, "--frames-list", list});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string saved = dir.file("out/cut.mp4");
  EXPECT_TRUE(DecodesCleanly(saved));
  const int frames = CountPackets(saved, "v:0");
  // Eight seconds at the default frame rate leaves well over 100 frames before the cut.
  EXPECT_GT(frames, 100);
  std::ifstream in(list);
  int videoLines = 0;
  // Lines starting with "V," are video frames in the list; other lines are not counted.
  for (std::string line; std::getline(in, line);) videoLines += line.rfind("V,", 0) == 0;
  // The list names every frame found; the save leaves out at most the cut-off last one.
  EXPECT_GE(videoLines, frames);
  EXPECT_LE(videoLines, frames + 1);
  // The list is never written over.
  EXPECT_EQ(reelfix({"repair", damaged, "-o", dir.file("out"), "--sample", sample, "--frames-list", list}).exitStatus,
            1);
  EXPECT_TRUE(noWorkFolderLeft());
}

// What the scan of an advanced repair could not use is counted in the JSON
// report and noted on the terminal; a general repair scans nothing.
TEST_F(ReelfixCli, SkippedDataIsReported) {
  // Same settings as the previous test, but without -pix_fmt.
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-c:a", "aac"};
  const std::string sample = dir.file("sample.mp4");
  const std::string damaged = dir.file("spliced.mp4");
  MakeClip(sample, 2, h264);
  MakeClip(damaged, 4, h264);
  // The index goes, and a foreign stretch lands between two packets.
  const std::vector<PacketInfo> packets = ListPackets(damaged);
  const std::vector<PacketInfo> video = ListPackets(damaged, "v:0");
  // More than 50 packets makes sure the middle packet has packets on both sides.
  ASSERT_GT(packets.size(), 50u);
  // at.pos is where that packet's data starts; the junk goes in right there.
  const PacketInfo& at = packets[packets.size() / 2];
  std::vector<uint8_t> bytes = ReadFile(damaged);
  const std::string moov = "moov";
  // Cutting 4 bytes before the last "moov" drops the index box with its size field.
  bytes.resize(std::find_end(bytes.begin(), bytes.end(), moov.begin(), moov.end()) - bytes.begin() - 4);
  const size_t foreign = 5000;
  // 5000 bytes of 0xFF are inserted before the middle packet, pushing it and all later data 5000
  // bytes further on.
  bytes.insert(bytes.begin() + at.pos, foreign, 0xFF);
  WriteFile(damaged, bytes);
  // Behind that much junk the scan takes sound again from the next video
  // frame on: the sound packets before it go unused too.
  int64_t nextVideo = INT64_MAX;
  for (const PacketInfo& p : video)
    if (p.pos >= at.pos) nextVideo = std::min(nextVideo, p.pos);
  ASSERT_NE(nextVideo, INT64_MAX);
  // Example: with at.pos 200000 and the next video packet at 203000, unused is 5000 + 3000 = 8000
  // bytes.
  const uint64_t unused = foreign + uint64_t(nextVideo - at.pos);

  const ProgramRun run = reelfix({"repair", damaged, "-o", dir.file("out"), "--sample", sample, "--json"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The terminal note gives the same byte count and the number of regions, which is 1 here.
  EXPECT_NE(
      run.err.find("note: " + std::to_string(unused) + " bytes that held nothing usable were left out (1 regions)"),
      std::string::npos)
      << run.err;
  const auto file =
      Poco::JSON::Parser().parse(run.out).extract<Poco::JSON::Object::Ptr>()->getArray("files")->getObject(0);
  EXPECT_EQ(file->getValue<uint64_t>("skipped_bytes"), unused);
  EXPECT_EQ(file->getValue<uint64_t>("skipped_regions"), 1u);

  // damagedClip makes a general-mode input; its JSON entry must not carry the scan fields at all.
  const ProgramRun general = reelfix({"repair", damagedClip("remux.mkv"), "-o", dir.file("out"), "--json"});
  ASSERT_EQ(general.exitStatus, 0) << general.err;
  const auto remuxed =
      Poco::JSON::Parser().parse(general.out).extract<Poco::JSON::Object::Ptr>()->getArray("files")->getObject(0);
  EXPECT_FALSE(remuxed->has("skipped_bytes"));
  EXPECT_FALSE(remuxed->has("skipped_regions"));
}

// A sample from another camera still yields a file that opens, but its
// pictures do not decode: the repair fails, and the cause names the sample,
// on the terminal and in JSON.
TEST_F(ReelfixCli, ASampleFromAnotherCameraIsCalledOut) {
  const std::string damaged = dir.file("GOPR0001.MP4");
  CopyFile(CorpusFile("gpmf-parser_hero7.mp4"), damaged);
  // Cutting at 8/10 of the size ends the file inside its media data.
  TruncateTo(damaged, FileSize(damaged) * 8 / 10);
  struct Case {
    std::string sample;
    bool fits;
  };
  // The untouched original is a fitting sample; the phone file in 3GP form is not.
  const Case cases[] = {{CorpusFile("gpmf-parser_hero7.mp4"), true},
                        {CorpusFile("metadata-extractor-images_ftyp3gp5.mp4"), false}};
  const std::string cause = "the sample does not seem to fit this file";
  for (const Case& c : cases) {
    // Each case writes to its own folder, so the existence check at the end cannot see the other
    // case's result.
    const std::string out = dir.file(c.fits ? "out-own" : "out-phone");
    const ProgramRun run = reelfix({"repair", damaged, "-o", out, "--sample", c.sample, "--json"});
    EXPECT_EQ(run.exitStatus, c.fits ? 0 : 1) << c.sample << run.err;
    EXPECT_EQ(run.err.find(cause) != std::string::npos, !c.fits) << c.sample << run.err;
    const auto file =
        Poco::JSON::Parser().parse(run.out).extract<Poco::JSON::Object::Ptr>()->getArray("files")->getObject(0);
    EXPECT_EQ(file->getValue<std::string>("status"), c.fits ? "saved" : "failed") << c.sample;
    // optValue gives "" when the entry has no error field, which is expected when the sample fits.
    EXPECT_EQ(file->optValue<std::string>("error", "").find(cause) != std::string::npos, !c.fits) << c.sample;
    EXPECT_EQ(fs::exists(out + "/GOPR0001.MP4"), c.fits) << c.sample;
  }
}

}  // namespace
