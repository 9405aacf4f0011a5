// The engine's repair manager: keeps one record per damaged video, runs
// general repairs through ffmpeg and advanced ones through the repairer of the
// file's container, and saves results out of the private work folder.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FirstCauseDelegate.h"
#include "RepairerKind.h"
#include "reelfix/Reelfix.h"

class KQLog;
class KQConfig;
class VideoRepairFactory;
namespace kq {
class WorkFolderLock;
}

struct _RepairVideoInfo {
  bool isRepaired = false;
  bool isAdvance = false;
  std::wstring videoPath;     // as the host passed it: the lookup key
  std::wstring repairedPath;  // the result in the work folder
  std::wstring previewPath;   // what a preview shows; always equals repairedPath
};

class VideoRepairManager final : public IVideoRepairManager {
 public:
  // `repairers`: the advanced repairers by extension (outlives the manager).
  explicit VideoRepairManager(RepairerTable repairers);
  ~VideoRepairManager();
  VideoRepairManager(const VideoRepairManager&) = delete;
  VideoRepairManager& operator=(const VideoRepairManager&) = delete;

  int Init(IVideoRepairDelegate* delegate, const wchar_t* logDir, const wchar_t* workDir) override;
  int GeneralRepair(const wchar_t* videoPath) override;
  int AdvanceRepair(const wchar_t* videoPath, const wchar_t* samplePath) override;
  void Pause(int kind) override;
  void Resume(int kind) override;
  void Stop(int kind) override;
  void Destroy() override;
  int VideoPreview(wchar_t* outPath, const wchar_t* videoPath) override;
  int SaveAs(const wchar_t* saveFolder, const wchar_t* videoPath) override;
  int SaveFrameInfos(const wchar_t* videoPath, const char* target) override;

  // The host asked for the texts beyond progress (saved path, cause, warning).
  void PassTextsToHost() { reporter.passTexts(); }
  // Deletes the work-folder copy of `videoPath` and forgets it: 0, also when
  // there was none; -1 while a repair or save runs.
  int DiscardRepaired(const wchar_t* videoPath);

  // Remuxes `input` into `output`; the output's score, or -1.
  int FfmpegRepair(const std::wstring& input, const std::wstring& output);
  // False, with the cause sent, when the work folder's disk cannot hold a
  // copy of `input`.
  bool roomForCopyOf(const std::wstring& input, const std::wstring& outputFolder);
  // -1: unusable; 0: opens but its duration is unknown; else the stream count.
  int VideoValidScore(const std::wstring& path);
  // Saves `count` bytes from `start` of `source` into the log's digest folder.
  int vrTruncateFile(const std::wstring& source, long long start, int count);
  // Pausable, stoppable copy with save progress; -1 (and no partial file) on
  // failure, with the cause's errno in lastCopyError().
  int vrCopyFile(const std::wstring& destination, const std::wstring& source);
  int lastCopyError() const { return copyError; }
  int vrMoveFile(const std::wstring& destination, const std::wstring& source);

  bool isPaused() const { return paused; }
  bool isStopped() const { return stopped; }
  const std::wstring& ffmpegProgram() const { return ffmpegPath; }
  const std::wstring& logFolder() const { return logDir; }

 private:
  _RepairVideoInfo* findRecord(const std::wstring& videoPath);
  _RepairVideoInfo& findOrAddRecord(const std::wstring& videoPath);
  void notify(int code, unsigned percent);
  // An error or warning text for the host (and the log).
  void notifyText(int code, const std::string& text);
  void start();
  void finish();
  void writeBanner();
  bool takeWorkFolder(const std::wstring& requested);
  // Judges a result (see ResultVerdict.h): true when it is kept, with any
  // warning sent; false when it failed, with its cause sent and the file
  // deleted. `sample` is empty for a general repair.
  bool acceptResult(const std::wstring& damaged, const std::wstring& sample, const std::wstring& result);
  // Asks everything that runs to end: flags, repairers and child processes.
  void stopRunningWork();
  int saveByCopy(const _RepairVideoInfo& record, const std::string& folder, const std::string& fileName,
                 std::string& saved);

  RepairerTable repairers_;
  VideoRepairFactory* factory = nullptr;
  IVideoRepairDelegate* delegate = nullptr;
  // What repairers and the manager's own texts go through (see its header).
  FirstCauseDelegate reporter;
  std::atomic<bool> paused{false};
  std::atomic<bool> stopped{true};
  // One repair, save or set-up at a time; Destroy waits for it to end.
  std::mutex operationMutex;
  // Guards the record list and its fields: previews are asked for from
  // another thread while a repair runs.
  mutable std::mutex recordsMutex;
  std::atomic<bool> destroyed{false};
  int copyError = 0;
  // Counts Stop(0) calls, so a remux knows a stop came while it ran, even
  // one that came before ffmpeg had started.
  std::atomic<unsigned> repairStops{0};
  KQLog* log = nullptr;
  KQConfig* config = nullptr;
  std::wstring ffmpegPath;
  std::vector<std::unique_ptr<_RepairVideoInfo>> repairInfos;
  std::wstring exePath;
  std::wstring logDir;
  // What an earlier Init made: repairers may still borrow that log, so it
  // lives as long as the manager.
  std::vector<std::unique_ptr<KQLog>> retiredLogs;
  std::vector<std::unique_ptr<VideoRepairFactory>> retiredFactories;
  std::vector<std::unique_ptr<kq::WorkFolderLock>> workLocks;
};
