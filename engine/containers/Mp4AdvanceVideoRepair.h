// The advanced repairer for MP4-family files (mp4, mov, 3gp, m4v) behind the
// engine's repairer interface: wide paths and the host's callbacks outside,
// one MP4 repair controller per damaged video and one learned configuration
// per sample inside.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "IAdvanceVideoRepair.h"
#include "mp4/Mp4VideoRepairController.h"

class VideoRepairFactory;

class Mp4AdvanceVideoRepair final : public IAdvanceVideoRepair {
 public:
  static constexpr double kPreviewSeconds = 30;

  // The factory that created this repairer; Destroy tells it to forget it.
  explicit Mp4AdvanceVideoRepair(VideoRepairFactory* factory = nullptr);
  Mp4AdvanceVideoRepair(const Mp4AdvanceVideoRepair&) = delete;
  Mp4AdvanceVideoRepair& operator=(const Mp4AdvanceVideoRepair&) = delete;

  void SetDelegate(IVideoRepairDelegate* delegate) override;
  void Pause(int kind) override;
  void Resume(int kind) override;
  void Stop(int kind) override;
  std::wstring GetExtension() override { return extension_; }
  void SetLog(KQLog* log) override;
  void SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) override;
  // 0 success, -1 sample analysis failed, -2 damaged-file analysis failed.
  int Repair() override;
  std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption option) override;
  int SaveFrameInfos(const char* target) override;
  // Stops, tells the factory to forget this repairer, and releases it.
  void Destroy() override;
  // Lets the controller of `damagedPath` go (its frame lists and reports).
  void ForgetVideo(const wchar_t* damagedPath) override;

  // `code`: kNotifyRepairProgress or kNotifySaveProgress.
  void OnProgress(ReelfixNotifyCode code, int percent);

 private:
  ~Mp4AdvanceVideoRepair() = default;
  std::shared_ptr<media::mp4::Mp4VideoRepairController> newController() const;
  std::shared_ptr<media::mp4::Mp4VideoRepairController> current();
  void makeCurrent(std::shared_ptr<media::mp4::Mp4VideoRepairController> controller);
  // Logs what the controller reported, then lets it go.
  void logInformation(media::mp4::Mp4VideoRepairController& controller);
  // Tells the host why the running operation failed.
  void reportError(const std::string& text);
  void reportSkippedData(const media::mp4::Mp4FrameSeparator& separator);

  IVideoRepairDelegate* delegate_ = nullptr;
  KQLog* log_ = nullptr;
  VideoRepairFactory* factory_ = nullptr;
  std::wstring samplePath_;
  std::wstring videoPath_;
  std::wstring extension_ = L"mp4";
  std::mutex controllerMutex_;  // Pause/Resume/Stop come from the host's thread
  std::shared_ptr<media::mp4::Mp4VideoRepairController> controller_;
  std::map<std::wstring, std::shared_ptr<media::mp4::Mp4VideoRepairController>> controllers_;
  std::map<std::wstring, std::shared_ptr<media::mp4::Mp4RepairConfig>> configs_;
  // Size and modification time of each sample when it was learned: a file
  // replaced under the same name is learned again.
  std::map<std::wstring, std::pair<long long, long long>> sampleStamps_;
};
