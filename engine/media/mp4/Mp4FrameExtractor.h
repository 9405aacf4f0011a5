// Copies listed frames, in list order, from the damaged file into a new
// elementary-stream file, passing each through a frame converter.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CountDownLatch.h"
#include "mp4/FrameConverters.h"
#include "mp4/FrameInfo.h"

namespace media::mp4 {

class Mp4FrameExtractor {
 public:
  using ProgressCallback = std::function<void(int)>;

  enum Result : int {
    kDone = 0,  // also a stopped extraction, with the frames written so far
    kEmptyList = -1,
    kSourceNotOpened = -2,
    kOutputNotCreated = -3,
    kException = -4,
    kSourceMissing = -5,
    kWriteFailed = -6,  // the output could not take every byte (disk full)
  };

  void setFile(const std::string& path) { sourceFile_ = path; }
  // An empty callable keeps the one installed before.
  void setProgressCallback(ProgressCallback callback);
  void setFrameConverter(std::shared_ptr<BaseFrameConverter> converter) { converter_ = std::move(converter); }

  // Receives frame number index, converted when a converter is set; false
  // ends the extraction with kWriteFailed.
  using FrameSink = std::function<bool(size_t index, const std::vector<uint8_t>& bytes)>;

  // limit 0 takes every frame; a limit above the list length is clamped.
  int extract(const std::vector<FrameInfo>& frames, const std::string& outputPath, uint32_t limit);
  int extract(const std::vector<FrameInfo>& frames, const FrameSink& sink, uint32_t limit);

  void pause();
  void resume();
  void stop();
  // True when the last extraction ended early because of stop().
  bool wasStopped() const { return stoppedEarly_.load(); }

 private:
  std::shared_ptr<kq::CountDownLatch> currentLatch();
  int copyFrames(const std::vector<FrameInfo>& frames, const FrameSink& sink, size_t count);

  std::atomic<bool> runningFlag_{false};
  std::atomic<bool> stoppedEarly_{false};
  std::mutex latchMutex_;
  std::shared_ptr<kq::CountDownLatch> pauseLatch_;
  std::string sourceFile_;
  ProgressCallback progressCallback_;
  std::shared_ptr<BaseFrameConverter> converter_;
};

}  // namespace media::mp4
