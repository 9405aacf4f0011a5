#include "core/VideoRepairManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cwctype>

extern "C" {
#include <libavutil/log.h>
}

#include "core/CommandRunner.h"
#include "core/IAdvanceVideoRepair.h"
#include "core/KQLog.h"
#include "core/KQPath.h"
#include "core/VideoRepairFactory.h"

namespace {

std::wstring withSlashes(std::wstring path) {
  KQPath::wsreplace(path, L"\\", L"/");
  return path;
}

std::wstring lowercase(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

bool isMp4Family(const std::wstring& extension) {
  return extension == L"mp4" || extension == L"mov" || extension == L"3gp" || extension == L"m4v";
}

// Results are the user's files: readable by everyone, writable by the owner.
void makeShareable(const std::wstring& path) { chmod(KQPath::ws2s(path).c_str(), 0644); }

}  // namespace

VideoRepairManager::VideoRepairManager() = default;

VideoRepairManager::~VideoRepairManager() {
  delete config;
  delete factory;
  delete log;
}

_RepairVideoInfo* VideoRepairManager::findRecord(const std::wstring& videoPath) {
  for (auto& record : repairInfos)
    if (record->videoPath == videoPath) return record.get();
  return nullptr;
}

void VideoRepairManager::notify(int code, unsigned percent) {
  if (delegate) delegate->OnNotify(code, percent, 0, nullptr);
}

void VideoRepairManager::start() {
  if (delegate) delegate->OnStart();
}

void VideoRepairManager::finish() {
  if (delegate) delegate->OnFinish();
}

int VideoRepairManager::Init(IVideoRepairDelegate* newDelegate, const wchar_t* logFolder, const wchar_t* workFolder) {
  delegate = newDelegate;
  if (!delegate) return -1;
  ffmpegPath = KQPath::ffmpeg_path();
  exePath = KQPath::executable_path();
  const int threshold = KQLog::levelFromName("debug");

  std::wstring work;
  if (workFolder) {
    work = withSlashes(workFolder);
    if (!KQPath::exists(work)) KQPath::create_directory(work);
  }
  if (work.empty() || !KQPath::exists(work)) {
    work = KQPath::user_path() + L"/VR";
    KQPath::create_directory(KQPath::user_path());
    KQPath::create_directory(work);
    if (!KQPath::exists(work)) return -1;
  }
  KQPath::g_strVideoRepairTempDir = work;

  logDir = logFolder ? withSlashes(logFolder) : L"";
  if (logDir.empty() || !KQPath::exists(logDir)) logDir = KQPath::log_path();

  auto newLog = std::make_unique<KQLog>(threshold, KQPath::ws2s(logDir + L"/KqVideoRepair.log"), KQLog::APPEND);
  if (!newLog->isOpen()) return -1;
  if (log) retiredLogs.emplace_back(log);
  if (factory) retiredFactories.emplace_back(factory);
  log = newLog.release();
  factory = new VideoRepairFactory();

  writeBanner();
  // Damaged inputs make the demuxer chatty; its messages are not ours to print.
  av_log_set_level(AV_LOG_QUIET);
  repairInfos.clear();
  return 0;
}

void VideoRepairManager::writeBanner() {
  const char* bar = "####################";
  log->write("", __LINE__, KQLog::kDebug, bar, "");
  log->write("", __LINE__, KQLog::kInfo, bar, "");
  log->write("", __LINE__, KQLog::kInfo, "", "");
  log->write("", __LINE__, KQLog::kInfo, "KqVideoRepair v" REELFIX_VERSION, "");
  log->write("", __LINE__, KQLog::kInfo, "", "");
  log->write("", __LINE__, KQLog::kInfo, bar, "");
  log->write("", __LINE__, KQLog::kWarning, bar, "");
  log->write("", __LINE__, KQLog::kError, bar, "");
}

int VideoRepairManager::GeneralRepair(const wchar_t* videoPath) {
  if (!videoPath || !log) return -1;
  KQ_LOG(log, kDebug, "Start", "GeneralRepair");
  const std::wstring path = withSlashes(videoPath);
  KQ_LOG(log, kDebug, "[GeneralRepair] Start repair:", path);
  vrTruncateFile(path, 0, 4096);

  _RepairVideoInfo* record = findRecord(videoPath);
  if (!record) {
    repairInfos.push_back(std::make_unique<_RepairVideoInfo>());
    record = repairInfos.back().get();
    record->videoPath = videoPath;
  }
  notify(0, 1);

  const std::wstring folder = KQPath::g_strVideoRepairTempDir + L"/RepairedVideo";
  if (!KQPath::exists(folder)) KQPath::create_directories(folder);
  const std::wstring output = folder + L"/" + KQPath::s2ws(KQPath::generate_uuid()) + L"." + KQPath(path).extension();
  start();

  const int score = FfmpegRepair(path, output);
  if (score >= 0) {
    record->isRepaired = true;
    record->repairedPath = output;
    record->previewPath = output;
  }
  finish();
  notify(0, 100);
  KQ_LOG(log, kDebug, "Completed", "GeneralRepair");
  return score >= 0 ? 0 : -1;
}

int VideoRepairManager::AdvanceRepair(const wchar_t* videoPath, const wchar_t* samplePath) {
  if (!videoPath || !samplePath || !log) return -1;
  _RepairVideoInfo* record = findRecord(videoPath);
  if (record) {
    record->isAdvance = true;
  } else {
    repairInfos.push_back(std::make_unique<_RepairVideoInfo>());
    record = repairInfos.back().get();
    record->isAdvance = true;
    record->videoPath = videoPath;
  }
  const std::wstring damaged = withSlashes(videoPath);
  const std::wstring sample = withSlashes(samplePath);
  KQ_LOG(log, kDebug, "[AdvanceRepair] Start repair:", damaged);
  KQ_LOG(log, kDebug, "[AdvanceRepair] Sample video:", sample);
  const std::wstring extension = lowercase(KQPath(damaged).extension());

  const std::wstring outputFolder = withSlashes(KQPath::g_strVideoRepairTempDir) + L"/AdvanceRepairedVideo";
  if (!KQPath::exists(outputFolder)) KQPath::create_directories(outputFolder);

  notify(0, 1);
  start();
  paused = false;
  stopped = false;

  if (IAdvanceVideoRepair* repairer = factory->GetVideoRepair(extension, log)) {
    repairer->SetDelegate(delegate);
    repairer->SetVideoPath(damaged.c_str(), sample.c_str());
    notify(0, 5);
    repairer->Repair();
    notify(0, 99);
    const std::wstring result = repairer->GetRepairedVideo(damaged.c_str(), outputFolder.c_str(), _VideoOption{0});
    if (stopped) {
      // A stopped repair may have left a partial file that would still open.
      KQ_LOG(log, kWarning, "Repair stopped; discarding the partial result:", result);
      if (!result.empty()) KQPath::deletefile(result);
    } else if (!result.empty() && VideoValidScore(result) >= 0) {
      record->isRepaired = true;
      if (!record->repairedPath.empty() && record->repairedPath != result) KQPath::deletefile(record->repairedPath);
      record->repairedPath = result;
      record->previewPath = result;
      finish();
      notify(0, 100);
      KQ_LOG(log, kDebug, "Repair Completed.", "AdvanceRepair");
      return 0;
    }
  } else {
    KQ_LOG(log, kWarning, "[AdvanceRepair] No advanced repair for this kind of file:", extension);
  }
  finish();
  notify(0, 100);
  KQ_LOG(log, kDebug, "Repair error.", "AdvanceRepair");
  return -1;
}

void VideoRepairManager::Pause(int kind) {
  paused = true;
  if (factory) factory->PauseVideoRepair(kind, L"");
}

void VideoRepairManager::Resume(int kind) {
  paused = false;
  if (factory) factory->ResumeVideoRepair(kind, L"");
}

void VideoRepairManager::Stop(int kind) {
  paused = false;
  stopped = true;
  if (kind == 0) {
    ++repairStops;
    KQ_LOG(log, kDebug, "stopTask start.", "Stop");
    const int ended = stopTask();
    KQ_LOG(log, kDebug, "stopTask over.", ended);
  }
  if (factory) factory->StopVideoRepair(kind, L"");
}

void VideoRepairManager::Destroy() {
  if (factory) factory->DestroyVideoRepair(L"");
  for (auto& record : repairInfos) {
    if (!record->repairedPath.empty()) KQPath::deletefile(record->repairedPath);
    if (!record->previewPath.empty()) KQPath::deletefile(record->previewPath);
  }
  repairInfos.clear();
  if (!KQPath::g_strVideoRepairTempDir.empty()) KQPath::deleteAll(KQPath::g_strVideoRepairTempDir);
}

int VideoRepairManager::VideoPreview(wchar_t* outPath, const wchar_t* videoPath) {
  if (!outPath || !videoPath) return -1;
  const _RepairVideoInfo* record = findRecord(videoPath);
  if (!record) return -1;
  // The host's buffer holds kPreviewPathCapacity characters with the terminator.
  if (record->previewPath.size() + 1 > static_cast<size_t>(kPreviewPathCapacity)) {
    KQ_LOG(log, kWarning, "Preview path too long for the host's buffer:", record->previewPath);
    return -1;
  }
  std::copy(record->previewPath.begin(), record->previewPath.end(), outPath);
  outPath[record->previewPath.size()] = L'\0';
  if (record->previewPath.empty() || !KQPath::exists(record->previewPath)) return -1;
  makeShareable(record->previewPath);
  return 0;
}

int VideoRepairManager::SaveAs(const wchar_t* saveFolder, const wchar_t* videoPath) {
  if (!saveFolder || !videoPath || !log) return -1;
  KQ_LOG(log, kInfo, "Will save repaired video for damaged video: ", std::wstring(videoPath));
  const std::wstring damaged = withSlashes(videoPath);
  const KQPath damagedPath(damaged);
  const std::wstring fileName = damagedPath.filename();
  const std::wstring extension = lowercase(damagedPath.extension());

  const std::wstring folder = withSlashes(saveFolder);
  if (!KQPath::exists(folder)) KQPath::create_directories(folder);
  if (!KQPath::exists(folder)) {
    KQ_LOG(log, kError, "Save folder can not be created:", folder);
    return -1;
  }
  notify(1, 5);

  // Never overwrite: a taken name becomes "name (1).ext", "name (2).ext", ...
  std::wstring destination = KQPath::unique_path(folder, fileName);
  paused = false;
  stopped = false;

  _RepairVideoInfo* record = findRecord(videoPath);
  if (!record) {
    KQ_LOG(log, kError, "No repaired video for:", damaged);
    return -1;
  }
  if (record->isAdvance && isMp4Family(extension)) {
    IAdvanceVideoRepair* repairer = factory ? factory->GetVideoRepair(extension, log) : nullptr;
    destination = repairer ? repairer->GetRepairedVideo(damaged.c_str(), folder.c_str(), _VideoOption{1}) : L"";
  } else {
    if (record->repairedPath.empty() || vrCopyFile(destination, record->repairedPath) != 0) {
      KQ_LOG(log, kError, "Saving the repaired video failed:", destination);
      return -1;
    }
  }
  if (destination.empty() || !KQPath::exists(destination)) return -1;
  makeShareable(destination);
  KQ_LOG(log, kDebug, "Saved repaired video:", destination);
  return 0;
}

int VideoRepairManager::SaveFrameInfos(const wchar_t* videoPath, const char* target) {
  if (!videoPath || !target || !factory) return -1;
  const std::wstring extension = lowercase(KQPath(withSlashes(videoPath)).extension());
  for (auto& record : repairInfos) {
    if (record->videoPath != videoPath || !record->isAdvance || !isMp4Family(extension)) continue;
    if (IAdvanceVideoRepair* repairer = factory->GetVideoRepair(extension, log)) {
      repairer->SaveFrameInfos(target);
      return 0;
    }
  }
  return -1;
}
