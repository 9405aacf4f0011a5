#include "media/mp4/Mp4FrameExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/InputFile.h"

namespace media::mp4 {

namespace {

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

}  // namespace

void Mp4FrameExtractor::setProgressCallback(ProgressCallback callback) {
  if (callback) progressCallback_ = std::move(callback);
}

std::shared_ptr<kq::CountDownLatch> Mp4FrameExtractor::currentLatch() {
  std::lock_guard<std::mutex> lock(latchMutex_);
  return pauseLatch_;
}

void Mp4FrameExtractor::pause() {
  std::lock_guard<std::mutex> lock(latchMutex_);
  if (!pauseLatch_ || pauseLatch_->getCount() == 0) pauseLatch_ = std::make_shared<kq::CountDownLatch>(1);
}

void Mp4FrameExtractor::resume() {
  if (auto latch = currentLatch()) latch->countDown();
}

void Mp4FrameExtractor::stop() {
  if (runningFlag_.exchange(false)) stoppedEarly_ = true;
  if (auto latch = currentLatch()) latch->countDown();
}

int Mp4FrameExtractor::extract(const std::vector<FrameInfo>& frames, const std::string& outputPath, uint32_t limit) {
  runningFlag_ = true;
  stoppedEarly_ = false;
  if (frames.empty()) return kEmptyList;
  struct stat info {};
  if (stat(sourceFile_.c_str(), &info) != 0) return kSourceMissing;
  if (!converter_) return kDone;
  const size_t count = limit == 0 || limit > frames.size() ? frames.size() : limit;
  try {
    return writeFrames(frames, outputPath, count);
  } catch (const std::exception&) {
    return kException;
  }
}

int Mp4FrameExtractor::writeFrames(const std::vector<FrameInfo>& frames, const std::string& outputPath, size_t count) {
  kq::InputFile source;
  if (!source.open(sourceFile_)) return kSourceNotOpened;
  // A fresh file only: an existing name is never truncated or reused.
  const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return kOutputNotCreated;

  float total = 0;
  for (size_t i = 0; i < count; ++i) total += static_cast<float>(frames[i].size);
  float done = 0;
  int result = kDone;
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < count && runningFlag_; ++i) {
    if (auto latch = currentLatch()) latch->wait();
    const FrameInfo& frame = frames[i];
    // A short read (the frame runs past the end) leaves zeros in its place.
    buffer.assign(frame.size, 0);
    if (source.readAt(static_cast<int64_t>(frame.offset), buffer.data(), buffer.size()) < 0) {
      result = kException;
      break;
    }
    AnalysisResult analysis;
    converter_->convert(&buffer, &analysis);
    if (!writeAll(out, buffer.data(), buffer.size())) {
      result = kWriteFailed;
      break;
    }
    done += static_cast<float>(frame.size);
    if (progressCallback_) progressCallback_(total > 0 ? static_cast<int>(done / total * 100.0f) : 100);
  }
  if (::close(out) != 0 && result == kDone) result = kWriteFailed;
  return result;
}

}  // namespace media::mp4
