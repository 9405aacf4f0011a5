/*
 * Reads a list of frames from sourceFile_ at their recorded offsets, optionally passes each
 * through converter_, and hands each one to a sink, either a caller's sink or a new output file.
 * Pause, resume and stop are coordinated through a shared latch that copyFrames waits on before
 * every frame, and through runningFlag_, which ends the loop early. Progress is reported in
 * percent of the bytes to be copied.
 */
#include "mp4/Mp4FrameExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "InputFile.h"

namespace media::mp4 {

namespace {

// Keeps writing after partial writes and retries on EINTR. A zero-byte write counts as failure, so
// the loop can never spin without progress.
bool writeAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

struct OutputNotCreated : std::exception {};

}  // namespace

void Mp4FrameExtractor::setProgressCallback(ProgressCallback callback) {
  if (callback) progressCallback_ = std::move(callback);
}

// Hands back a copy of the shared pointer under the lock, so a pause that swaps in a new latch
// does not destroy the one a waiter holds.
std::shared_ptr<kq::CountDownLatch> Mp4FrameExtractor::currentLatch() {
  std::lock_guard<std::mutex> lock(latchMutex_);
  return pauseLatch_;
}

void Mp4FrameExtractor::pause() {
  std::lock_guard<std::mutex> lock(latchMutex_);
  // Every resume and stop counts the latch down, open or not, so an open
  // latch may stand below 0: any open one is replaced by a closed one.
  if (!pauseLatch_ || pauseLatch_->getCount() <= 0) pauseLatch_ = std::make_shared<kq::CountDownLatch>(1);
}

void Mp4FrameExtractor::resume() {
  if (auto latch = currentLatch()) latch->countDown();
}

void Mp4FrameExtractor::stop() {
  // stoppedEarly_ is set only by the call that finds a run in progress. A second stop, or a stop
  // when idle, leaves it unchanged.
  if (runningFlag_.exchange(false)) stoppedEarly_ = true;
  if (auto latch = currentLatch()) latch->countDown();
}

int Mp4FrameExtractor::extract(const std::vector<FrameInfo>& frames, const std::string& outputPath, uint32_t limit) {
  if (!converter_) {
    runningFlag_ = true;
    stoppedEarly_ = false;
    if (frames.empty()) return kEmptyList;
    struct stat info {};
    return stat(sourceFile_.c_str(), &info) != 0 ? kSourceMissing : kDone;
  }
  // The file is opened lazily on the first frame, so a list that fails before any frame is written
  // creates no file.
  int out = -1;
  const int result = extract(
      frames,
      [&](size_t, const std::vector<uint8_t>& bytes) {
        if (out < 0) {
          // A fresh file only: an existing name is never truncated or reused.
          out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          // Thrown out of the sink and caught in the sink overload of extract, which turns it into
          // kOutputNotCreated.
          if (out < 0) throw OutputNotCreated();
        }
        return writeAll(out, bytes.data(), bytes.size());
      },
      limit);
  if (out < 0) return result;
  // A close failure changes only a kDone result, so an earlier error code is still the one
  // returned.
  if (::close(out) != 0 && result == kDone) return kWriteFailed;
  return result;
}

int Mp4FrameExtractor::extract(const std::vector<FrameInfo>& frames, const FrameSink& sink, uint32_t limit) {
  runningFlag_ = true;
  stoppedEarly_ = false;
  if (frames.empty()) return kEmptyList;
  struct stat info {};
  if (stat(sourceFile_.c_str(), &info) != 0) return kSourceMissing;
  // A limit of 0 means the whole list. For example, a limit of 3 on a list of 10 copies frames 0
  // to 2.
  const size_t count = limit == 0 || limit > frames.size() ? frames.size() : limit;
  try {
    return copyFrames(frames, sink, count);
  } catch (const OutputNotCreated&) {
    return kOutputNotCreated;
  } catch (const std::exception&) {
    return kException;
  }
}

int Mp4FrameExtractor::copyFrames(const std::vector<FrameInfo>& frames, const FrameSink& sink, size_t count) {
  util::InputFile source;
  if (!source.open(sourceFile_)) return kSourceNotOpened;
  uint64_t total = 0;
  // The percent base is the byte size of the frames to be copied, not the source file size. For
  // example, after 100 of 400 bytes the callback receives 25.
  for (size_t i = 0; i < count; ++i) total += frames[i].size;
  uint64_t done = 0;
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < count && runningFlag_; ++i) {
    // Waits before reading each frame, so a pause takes effect between frames and a frame already
    // being read is finished.
    if (auto latch = currentLatch()) latch->wait();
    const FrameInfo& frame = frames[i];
    buffer.resize(frame.size);
    const int64_t got = source.readAt(static_cast<int64_t>(frame.offset), buffer.data(), buffer.size());
    if (got < 0) return kException;
    // A short read (the frame runs past the end) leaves zeros in its place.
    std::fill(buffer.begin() + got, buffer.end(), uint8_t{0});
    if (converter_) {
      AnalysisResult analysis;
      // Converts the buffer in place before the sink sees it, and the analysis result is
      // discarded.
      converter_->convert(&buffer, &analysis);
    }
    if (!sink(i, buffer)) return kWriteFailed;
    done += frame.size;
    if (progressCallback_)
      progressCallback_(total > 0 ? static_cast<int>(std::min<uint64_t>(done * 100 / total, 100)) : 100);
  }
  return kDone;
}

}  // namespace media::mp4
