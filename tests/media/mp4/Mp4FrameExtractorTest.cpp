// The frame extractor: real AAC and PCM tracks copied into streams ffmpeg
// reads, the frame limit and progress, result codes, and the pause gate
// driven from another thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

#include "mp4/Mp4FrameExtractor.h"
#include "support/MediaTracks.h"
#include "support/TestSupport.h"

namespace media::mp4 {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Turns each sample the track reader found into the extractor's frame list, keeping the file
// position and byte size and leaving the third member value-initialised; the list stays in the
// track's sample order.
std::vector<FrameInfo> FramesOf(const MediaTrack& track) {
  std::vector<FrameInfo> frames;
  for (const TrackSample& sample : track.samples)
    frames.push_back({static_cast<uint64_t>(sample.pos), static_cast<uint32_t>(sample.size), {}});
  return frames;
}

// ffprobe's value of one entry of the first audio stream.
std::string AudioStreamEntry(const std::string& path, const std::string& entry) {
  // The output format prints only the bare value, with no key and no section wrapper, so a value
  // such as the sample rate comes back as "22050" plus a line end.
  const ProgramRun run = Run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=" + entry,
                                         "-of", "default=noprint_wrappers=1:nokey=1", path});
  std::string value = run.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// MD5 of the first audio stream's decoded samples.
std::string DecodedAudioMd5(const std::string& path) {
  // The md5 muxer writes to stdout ("-"), so equal decoded samples give equal text. On failure,
  // ffmpeg's error text is returned instead, so the comparison fails and shows why.
  const ProgramRun run = Run("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "md5", "-"});
  return run.exitStatus == 0 ? run.out : "ffmpeg failed: " + run.err;
}

// Progress must never fall between reports and must end at exactly 100. The ASSERT stops this
// helper early on an empty list, before reports.back() is read.
void ExpectRisingTo100(const std::vector<int>& reports) {
  ASSERT_FALSE(reports.empty());
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]) << "report " << i;
  EXPECT_EQ(reports.back(), 100);
}

TEST(Mp4FrameExtractor, AacFramesBecomeAnAdtsStreamWithEveryFrame) {
  TempDir dir;
  const std::string source = dir.file("source.m4a");
  ASSERT_NO_FATAL_FAILURE(MakeMedia(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2", "-c:a", "aac", source}));
  const MediaTrack track = ReadAudioTrack(source);
  ASSERT_EQ(track.codec, "aac");
  AAC aac;
  ASSERT_TRUE(aac.Parse(track.extradata));
  const std::vector<FrameInfo> frames = FramesOf(track);
  ASSERT_GT(frames.size(), 50u);

  Mp4FrameExtractor extractor;
  extractor.setFile(source);
  extractor.setFrameConverter(std::make_shared<AACFrameConverter>(aac));
  std::vector<int> reports;
  extractor.setProgressCallback([&](int percent) { reports.push_back(percent); });
  const std::string all = dir.file("all.aac");
  // A limit of 0 takes every frame in the list.
  ASSERT_EQ(extractor.extract(frames, all, 0), Mp4FrameExtractor::kDone);
  EXPECT_EQ(CountPackets(all, "a:0"), static_cast<int>(frames.size()));
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(all, &errors)) << errors;
  // The expected size is each frame plus 7 bytes: one header per frame and nothing else in the
  // stream.
  EXPECT_EQ(FileSize(all),
            static_cast<int64_t>(std::accumulate(frames.begin(), frames.end(), size_t{0},
                                                 [](size_t sum, const FrameInfo& f) { return sum + f.size + 7; })));
  // One progress report per frame written.
  EXPECT_EQ(reports.size(), frames.size());
  ExpectRisingTo100(reports);

  const std::string first = dir.file("first.aac");
  // The same extractor runs again with a limit of 10, so only the first ten listed frames reach
  // the stream.
  ASSERT_EQ(extractor.extract(frames, first, 10), Mp4FrameExtractor::kDone);
  EXPECT_EQ(CountPackets(first, "a:0"), 10);
}

TEST(Mp4FrameExtractor, PcmBecomesAWavFileWithTheOriginalSamples) {
  TempDir dir;
  const std::string source = dir.file("source.mov");
  ASSERT_NO_FATAL_FAILURE(MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "3", "-ac", "2",
                                     "-c:a", "pcm_s16le", source}));
  const MediaTrack track = ReadAudioTrack(source);
  ASSERT_EQ(track.codec, "pcm_s16le");
  const std::vector<FrameInfo> frames = FramesOf(track);
  ASSERT_GT(frames.size(), 2u) << "the header must be written once over several frames";

  auto config = std::make_shared<WavConfig>();
  config->channels = 2;
  config->sampleRate = 22050;
  config->bitsPerSample = 16;
  Mp4FrameExtractor extractor;
  extractor.setFile(source);
  extractor.setFrameConverter(std::make_shared<WavFrameConverter>(config));
  const std::string wav = dir.file("audio.wav");
  ASSERT_EQ(extractor.extract(frames, wav, 0), Mp4FrameExtractor::kDone);

  // 44 header bytes, then 22050 samples a second for 3 seconds at 4 bytes each (2 channels of 16
  // bits): 44 + 264600 = 264644.
  EXPECT_EQ(FileSize(wav), 44 + 22050 * 3 * 4) << "one header, then every sample";
  EXPECT_EQ(AudioStreamEntry(wav, "sample_rate"), "22050");
  EXPECT_EQ(AudioStreamEntry(wav, "channels"), "2");
  EXPECT_NEAR(std::atof(AudioStreamEntry(wav, "duration").c_str()), 3.0, 0.01);
  const std::string original = DecodedAudioMd5(source);
  // Checks that the text starts with "MD5=", so a failed decode of the source cannot match a
  // failed decode of the WAV.
  ASSERT_EQ(original.rfind("MD5=", 0), 0u) << original;
  EXPECT_EQ(DecodedAudioMd5(wav), original);
}

// A source of distinct bytes and frames listed out of file order.
class ExtractorOnBytes : public testing::Test {
 protected:
  void SetUp() override {
    // i*7 alone repeats every 256 bytes, because 7*256 is a multiple of 256. Adding i/256 shifts
    // each block, so a slice read from the wrong offset does not match the expected bytes.
    for (size_t i = 0; i < 2000; ++i) sourceBytes_.push_back(static_cast<uint8_t>(i * 7 + i / 256));
    WriteFile(source_, sourceBytes_);
    extractor_.setFile(source_);
    extractor_.setFrameConverter(std::make_shared<BaseFrameConverter>());
  }

  // Bytes past the end of the source stay zero, which is the output expected for a frame that runs
  // off the file.
  std::vector<uint8_t> Slice(uint64_t offset, uint32_t size) const {
    std::vector<uint8_t> bytes(size, 0);
    for (uint32_t i = 0; i < size && offset + i < sourceBytes_.size(); ++i) bytes[i] = sourceBytes_[offset + i];
    return bytes;
  }
  // The expected output for the first `count` frames, in list order rather than file order.
  std::vector<uint8_t> Concatenation(const std::vector<FrameInfo>& frames, size_t count) const {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
      const std::vector<uint8_t> slice = Slice(frames[i].offset, frames[i].size);
      bytes.insert(bytes.end(), slice.begin(), slice.end());
    }
    return bytes;
  }

  TempDir dir_;
  std::string source_ = dir_.file("damaged.bin");
  std::vector<uint8_t> sourceBytes_;
  Mp4FrameExtractor extractor_;
};

TEST_F(ExtractorOnBytes, LimitAndProgress) {
  // The sizes add up to 1100 bytes, and the frames are out of file order, so the output must
  // follow the list, not the offsets.
  const std::vector<FrameInfo> frames = {{1200, 100, {}}, {0, 200, {}}, {500, 700, {}}, {1300, 50, {}}, {40, 50, {}}};
  struct Case {
    uint32_t limit;
    size_t written;
    std::vector<int> reports;
  };
  // Progress is bytes written so far over the bytes of the frames taken, rounded down. For all
  // five frames: 100/1100 gives 9, 300/1100 gives 27, 1000/1100 gives 90, 1050/1100 gives 95, then
  // 100. With a limit of 2 the total is 300, so 100/300 gives 33.
  const Case cases[] = {
      {0, 5, {9, 27, 90, 95, 100}},  // 0 takes every frame
      {3, 3, {10, 30, 100}},        {2, 2, {33, 100}},
      {5, 5, {9, 27, 90, 95, 100}}, {9, 5, {9, 27, 90, 95, 100}},  // clamped to the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    std::vector<int> reports;
    extractor_.setProgressCallback([&](int percent) { reports.push_back(percent); });
    // Each limit writes to its own file, because an existing output is refused with
    // kOutputNotCreated.
    const std::string out = dir_.file("out-" + std::to_string(c.limit));
    ASSERT_EQ(extractor_.extract(frames, out, c.limit), Mp4FrameExtractor::kDone);
    EXPECT_EQ(ReadFile(out), Concatenation(frames, c.written));
    EXPECT_EQ(reports, c.reports);
  }
}

TEST_F(ExtractorOnBytes, FramesPastTheEndAreWrittenWholeWithZeros) {
  // The first frame runs 100 bytes into the 2000-byte source and 200 past its end. The second lies
  // wholly beyond the end. So 300 + 10 + 16 = 326 bytes are written, 210 of them zeros.
  const std::vector<FrameInfo> frames = {{1900, 300, {}}, {5000, 10, {}}, {0, 16, {}}};
  const std::string out = dir_.file("out.bin");
  ASSERT_EQ(extractor_.extract(frames, out, 0), Mp4FrameExtractor::kDone);
  const std::vector<uint8_t> written = ReadFile(out);
  ASSERT_EQ(written.size(), 326u);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 100), Slice(1900, 100));
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 100, written.begin() + 310), std::vector<uint8_t>(210, 0));
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 310, written.end()), Slice(0, 16));

  struct stat info {};
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  // umask(0) returns the current mask and the next call puts it back; this is the only way to read
  // the mask. The output is expected to be created as 0644 filtered by that mask.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);
}

TEST_F(ExtractorOnBytes, ResultCodes) {
  const std::vector<FrameInfo> frames = {{0, 100, {}}, {100, 100, {}}};
  const std::string existing = dir_.file("existing.bin");
  WriteFile(existing, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(mkdir(dir_.file("folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string source;
    std::vector<FrameInfo> frames;
    std::string output;
    int result;
  };
  // A folder exists but cannot be read as a file, so it gives kSourceNotOpened rather than
  // kSourceMissing. An offset of 2^63 is expected to end in kException.
  const Case cases[] = {
      {"empty list", source_, {}, dir_.file("a.bin"), Mp4FrameExtractor::kEmptyList},
      {"missing source", dir_.file("missing.mp4"), frames, dir_.file("b.bin"), Mp4FrameExtractor::kSourceMissing},
      {"source is a folder", dir_.file("folder"), frames, dir_.file("c.bin"), Mp4FrameExtractor::kSourceNotOpened},
      {"existing output", source_, frames, existing, Mp4FrameExtractor::kOutputNotCreated},
      {"output in a missing folder", source_, frames, dir_.file("none/d.bin"), Mp4FrameExtractor::kOutputNotCreated},
      {"offset beyond any file",
       source_,
       {{uint64_t{1} << 63, 10, {}}},
       dir_.file("e.bin"),
       Mp4FrameExtractor::kException},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extractor_.setFile(c.source);
    EXPECT_EQ(extractor_.extract(c.frames, c.output, 0), c.result);
  }
  EXPECT_EQ(ReadFile(existing), std::vector<uint8_t>({'k', 'e', 'e', 'p'})) << "an existing file stays untouched";

  extractor_.setFile(source_);
  std::vector<size_t> handed;
  // This overload hands each frame's bytes to a callback instead of a file. Returning false for
  // frame 1 must make extract report kWriteFailed, after frame 1 was still offered.
  const auto refuseSecond = [&](size_t index, const std::vector<uint8_t>&) {
    handed.push_back(index);
    return index == 0;
  };
  EXPECT_EQ(extractor_.extract(frames, refuseSecond, 0), Mp4FrameExtractor::kWriteFailed);
  EXPECT_EQ(handed, std::vector<size_t>({0, 1}));
}

// Runs one extraction of `count` 100-byte frames on a worker thread; the sink
// records each frame and, at frame `holdAt`, waits until the test lets it go.
class ExtractorThreads : public ExtractorOnBytes {
 protected:
  // std::async's future blocks in its destructor until the task ends. Releasing the sink, then
  // stopping and resuming, frees a worker held in the sink or at the pause gate, so a failed test
  // ends instead of hanging.
  void TearDown() override {
    // Never leave the worker waiting, whatever failed.
    Release();
    extractor_.stop();
    extractor_.resume();
  }

  // Frames are 100 bytes each, laid end to end from offset 0. handed_ counts every frame given to
  // the sink, the held one included.
  void Start(size_t count, size_t holdAt) {
    for (size_t i = 0; i < count; ++i) frames_.push_back({i * 100, 100, {}});
    extractor_.setProgressCallback([this](int percent) { lastPercent_ = percent; });
    // At frame holdAt the sink raises held_ and blocks until Release sets released_. This holds
    // the worker in the middle of that frame.
    result_ = std::async(std::launch::async, [this, holdAt] {
      return extractor_.extract(
          frames_,
          [this, holdAt](size_t index, const std::vector<uint8_t>&) {
            ++handed_;
            if (index == holdAt) {
              std::unique_lock<std::mutex> lock(mutex_);
              held_ = true;
              changed_.notify_all();
              changed_.wait(lock, [this] { return released_; });
            }
            return true;
          },
          0);
    });
  }
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The 10-second bound turns a worker that never arrives into a failure instead of a hang.
    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, since the ASSERT only leaves this helper.
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [this] { return held_; }));
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::vector<FrameInfo> frames_;
  std::future<int> result_;
  std::atomic<int> handed_{0};
  std::atomic<int> lastPercent_{-1};
  std::mutex mutex_;
  std::condition_variable changed_;
  // held_ and released_ are read and written only under mutex_, and changes are signalled on
  // changed_.
  bool held_ = false;
  bool released_ = false;
};

// Long enough for a worker that ignores the gate to hand on the next frame.
constexpr auto kSettle = 200ms;

// A pause before the extraction starts keeps the gate closed ahead of frame 0, so no frame is
// handed and no progress is reported.
TEST_F(ExtractorThreads, PauseHoldsTheWorkUntilResumeAgainAndAgain) {
  extractor_.pause();
  Start(5, 2);
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(handed_, 0) << "paused before the first frame";
  EXPECT_EQ(lastPercent_, -1);

  extractor_.resume();
  ASSERT_NO_FATAL_FAILURE(WaitUntilHeld());
  // Frames 0, 1 and 2 were handed, and the worker sits inside frame 2.
  EXPECT_EQ(handed_, 3);
  extractor_.pause();  // a second pause after a resume closes the gate again
  // After the release, frame 2 completes and reports 3/5 = 60 percent. The gate, closed again,
  // then stops the worker before frame 3.
  Release();
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(handed_, 3) << "frame 3 waits for the resume";
  EXPECT_EQ(lastPercent_, 60);
  EXPECT_EQ(result_.wait_for(0s), std::future_status::timeout);

  extractor_.resume();
  ASSERT_EQ(result_.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result_.get(), Mp4FrameExtractor::kDone);
  EXPECT_EQ(handed_, 5);
  EXPECT_EQ(lastPercent_, 100);
  EXPECT_FALSE(extractor_.wasStopped());
}

// The hold at frame 0 lets the pause land while a frame is in progress.
TEST_F(ExtractorThreads, StopWhilePausedEndsAfterTheFrameItWaitedFor) {
  Start(6, 0);
  ASSERT_NO_FATAL_FAILURE(WaitUntilHeld());
  extractor_.pause();
  Release();
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(handed_, 1);
  extractor_.stop();
  ASSERT_EQ(result_.wait_for(10s), std::future_status::ready);
  // A stop while paused lets exactly one more frame through (handed goes from 1 to 2). extract
  // still returns kDone, and wasStopped tells the two endings apart.
  EXPECT_EQ(result_.get(), Mp4FrameExtractor::kDone);
  EXPECT_EQ(handed_, 2);
  EXPECT_TRUE(extractor_.wasStopped());

  // The stop ended that extraction only: the next one runs to the end.
  const std::string out = dir_.file("after-stop.bin");
  EXPECT_EQ(extractor_.extract(frames_, out, 0), Mp4FrameExtractor::kDone);
  EXPECT_EQ(ReadFile(out), Concatenation(frames_, frames_.size()));
  EXPECT_FALSE(extractor_.wasStopped());
}

// Each resume and stop counts the gate down, also an open one; whatever came
// before, a pause during the next extraction must hold it.
TEST_F(ExtractorOnBytes, PauseHoldsAfterAnyEarlierOrderOfPauseResumeAndStop) {
  // Each case drives the gate through its own order of calls before the extraction starts.
  const struct {
    const char* name;
    std::function<void(Mp4FrameExtractor&)> before;
  } cases[] = {
      {"nothing", [](Mp4FrameExtractor&) {}},
      {"pause, resume, resume", [](Mp4FrameExtractor& e) { e.pause(), e.resume(), e.resume(); }},
      {"pause, resume, stop", [](Mp4FrameExtractor& e) { e.pause(), e.resume(), e.stop(); }},
      {"pause, stop, stop", [](Mp4FrameExtractor& e) { e.pause(), e.stop(), e.stop(); }},
      {"pause, stop, resume", [](Mp4FrameExtractor& e) { e.pause(), e.stop(), e.resume(); }},
  };
  const std::vector<FrameInfo> frames = {{0, 100, {}}, {100, 100, {}}, {200, 100, {}}, {300, 100, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh extractor, so no case inherits gate state from another.
    Mp4FrameExtractor extractor;
    extractor.setFile(source_);
    extractor.setFrameConverter(std::make_shared<BaseFrameConverter>());
    c.before(extractor);

    std::mutex mutex;
    std::condition_variable changed;
    bool atFirst = false, go = false;
    std::atomic<int> handed{0};
    auto result = std::async(std::launch::async, [&] {
      return extractor.extract(
          frames,
          [&](size_t index, const std::vector<uint8_t>&) {
            ++handed;
            if (index == 0) {
              std::unique_lock<std::mutex> lock(mutex);
              atFirst = true;
              changed.notify_all();
              changed.wait(lock, [&] { return go; });
            }
            return true;
          },
          0);
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return atFirst; }));
    }
    // The pause lands while the worker is inside frame 0. After the settle time, handed must still
    // be 1, which shows the gate closed before frame 1.
    extractor.pause();
    {
      std::lock_guard<std::mutex> lock(mutex);
      go = true;
      changed.notify_all();
    }
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(handed, 1) << "the pause did not hold the extraction";
    // After the resume the remaining three frames pass, so all 4 are handed and extract returns
    // kDone.
    extractor.resume();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), Mp4FrameExtractor::kDone);
    EXPECT_EQ(handed, 4);
  }
}

}  // namespace
}  // namespace media::mp4
