/*
 * Drives repairs for a host: each entry point takes operationMutex, checks its inputs, and keeps
 * one record per damaged path in repairInfos, which is guarded by recordsMutex. GeneralRepair
 * remuxes through ffmpeg, and AdvanceRepair hands the damaged file and a sample to the factory's
 * repairer for the lower-cased extension. Both judge the result before recording its work-folder
 * path. SaveAs later either asks that same repairer for a final save or copies the recorded file
 * into the target folder. Init must succeed first: it sets the delegate, takes the work folder,
 * opens the log and makes the factory. Destroy stops everything and deletes the results and the
 * work folder.
 */
#include "VideoRepairManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "TextCase.h"

extern "C" {
#include <libavutil/log.h>
}

#include "ChildProcess.h"
#include "CommandRunner.h"
#include "ErrorText.h"
#include "IAdvanceVideoRepair.h"
#include "InputFile.h"
#include "KQLog.h"
#include "KQPath.h"
#include "PendingFiles.h"
#include "PublishFile.h"
#include "ResultDecodeCheck.h"
#include "VideoRepairFactory.h"
#include "WorkFolderLock.h"

namespace {

// Results are the user's files: readable by everyone, writable by the owner.
void makeShareable(const std::wstring& path) {
  chmod(KQPath::ws2s(path).c_str(), 0644);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file cannot be read, in the system's words; empty when it can.
std::string unreadableBecause(const std::wstring& path) {
  util::InputFile file;
  if (file.open(KQPath::ws2s(path))) return "";
  // Only reached when open failed, so errno still holds that failure's cause.
  return util::ErrnoText(errno);
}

}  // namespace

VideoRepairManager::VideoRepairManager(RepairerTable repairers) : repairers_(repairers) {}

VideoRepairManager::~VideoRepairManager() {
  // The current config, factory and log are owned through raw pointers. Those from earlier Inits
  // sit in the retired lists and are released by those lists' destructors after this body.
  delete config;
  delete factory;
  delete log;
}

// Linear search keyed by the exact path string the host passed. The caller must hold recordsMutex.
_RepairVideoInfo* VideoRepairManager::findRecord(const std::wstring& videoPath) {
  for (auto& record : repairInfos)
    if (record->videoPath == videoPath) return record.get();
  return nullptr;
}

_RepairVideoInfo& VideoRepairManager::findOrAddRecord(const std::wstring& videoPath) {
  if (_RepairVideoInfo* record = findRecord(videoPath)) return *record;
  // Records live on the heap, so a reference returned here stays valid when later records are
  // pushed.
  repairInfos.push_back(std::make_unique<_RepairVideoInfo>());
  repairInfos.back()->videoPath = videoPath;
  return *repairInfos.back();
}

void VideoRepairManager::notify(int code, unsigned percent) {
  // The percentage is capped, so 150 is reported as 100.
  if (delegate) delegate->OnNotify(code, std::min(percent, 100u), 0, nullptr);
}

void VideoRepairManager::notifyText(int code, const std::string& text) {
  if (log)
    log->write(__FILE_NAME__, __LINE__, code == kNotifyError ? KQLog::kError : KQLog::kWarning, "[host message]", text);
  std::wstring wide = KQPath::s2ws(text);
  // The text goes through reporter, not straight to the delegate.
  if (delegate) reporter.OnNotify(code, 0, 0, wide.data());
}

void VideoRepairManager::start() {
  if (delegate) delegate->OnStart();
}

void VideoRepairManager::finish() {
  if (delegate) delegate->OnFinish();
}

// The work folder must be this process's alone: a folder left by a process
// that is gone is removed first, and one that a live process holds is not
// shared but replaced by a fresh one beside it.
bool VideoRepairManager::takeWorkFolder(const std::wstring& requested) {
  const std::string folder = KQPath::ws2s(requested);
  // A folder this manager already locked is reused as it is.
  for (const auto& held : workLocks)
    if (held->folder() == folder) return true;
  // Sweeps abandoned work folders beside the requested one, which can include the requested folder
  // itself if its lock file is unheld.
  kq::RemoveStaleWorkFolders(parentOf(folder));
  KQPath::create_directory(requested);
  auto lock = std::make_unique<kq::WorkFolderLock>();
  std::string taken = folder;
  if (!lock->acquire(taken)) {
    std::string pattern = folder + "-XXXXXX";
    // mkdtemp replaces the six X's with unique characters, giving a sibling such as folder plus
    // "-" and six characters, which is then locked.
    if (!mkdtemp(pattern.data()) || !lock->acquire(pattern)) return false;
    taken = pattern;
  }
  // Every later work path is built from this global, so it must name the folder actually locked.
  KQPath::g_strVideoRepairTempDir = KQPath::s2ws(taken);
  workLocks.push_back(std::move(lock));
  return true;
}

int VideoRepairManager::Init(IVideoRepairDelegate* newDelegate, const wchar_t* logFolder, const wchar_t* workFolder) {
  std::lock_guard<std::mutex> operation(operationMutex);
  // After Destroy the manager refuses to start again.
  if (destroyed) return -1;
  delegate = newDelegate;
  if (!delegate) return -1;
  reporter.setHost(delegate);
  ffmpegPath = KQPath::ffmpeg_path();
  exePath = KQPath::executable_path();
  const int threshold = KQLog::levelFromName("debug");

  std::wstring work;
  if (workFolder) {
    work = workFolder;
    if (!KQPath::exists(work)) KQPath::create_directory(work);
  }
  // Falls back to user_path()/VR when no folder was given or the given one could not be created.
  if (work.empty() || !KQPath::exists(work)) {
    work = KQPath::user_path() + L"/VR";
    KQPath::create_directory(KQPath::user_path());
    KQPath::create_directory(work);
    if (!KQPath::exists(work)) return -1;
  }
  // The work folder is taken before the log is opened. A failure here leaves the earlier log and
  // factory in use.
  if (!takeWorkFolder(work)) return -1;

  logDir = logFolder ? std::wstring(logFolder) : L"";
  if (logDir.empty() || !KQPath::exists(logDir)) logDir = KQPath::log_path();

  auto newLog = std::make_unique<KQLog>(threshold, KQPath::ws2s(logDir + L"/KqVideoRepair.log"), KQLog::APPEND);
  if (!newLog->isOpen()) return -1;
  // The earlier log and factory are retired, not deleted, because repairers made by the old
  // factory may still use that log.
  if (log) retiredLogs.emplace_back(log);
  if (factory) retiredFactories.emplace_back(factory);
  log = newLog.release();
  // The new factory starts with no repairers, so the next advanced repair or save creates fresh
  // ones.
  factory = new VideoRepairFactory(repairers_);

  writeBanner();
  // Damaged inputs make the demuxer chatty; its messages are not ours to print.
  av_log_set_level(AV_LOG_QUIET);
  std::lock_guard<std::mutex> records(recordsMutex);
  // Every earlier record is forgotten, so a save or preview of a file repaired before this Init
  // fails.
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
  std::lock_guard<std::mutex> operation(operationMutex);
  reporter.beginOperation();
  // Checked after beginOperation, so even a refused call starts a new operation for the reporter.
  if (!videoPath || !log || destroyed) return -1;
  KQ_LOG(log, kDebug, "Start", "GeneralRepair");
  const std::wstring path = videoPath;
  KQ_LOG(log, kDebug, "[GeneralRepair] Start repair:", path);
  // Keeps a copy of the first 4096 bytes of the damaged file in the log's digest folder.
  vrTruncateFile(path, 0, 4096);
  {
    std::lock_guard<std::mutex> records(recordsMutex);
    // The record exists, still unrepaired, before the remux starts, so a preview asked for
    // meanwhile finds it.
    findOrAddRecord(videoPath);
  }
  notify(kNotifyRepairProgress, 1);

  const std::wstring folder = KQPath::g_strVideoRepairTempDir + L"/RepairedVideo";
  if (!KQPath::exists(folder)) KQPath::create_directories(folder);
  // Named by a fresh UUID with the damaged file's extension, so repeated repairs never overwrite
  // one another.
  const std::wstring output = folder + L"/" + KQPath::s2ws(KQPath::generate_uuid()) + L"." + KQPath(path).extension();
  start();

  // Score -1 when the disk lacks room or the remux fails. A scored result can still be rejected by
  // the verdict, which deletes it.
  int score = roomForCopyOf(path, folder) ? FfmpegRepair(path, output) : -1;
  if (score >= 0 && !acceptResult(path, L"", output)) score = -1;
  if (score >= 0) {
    std::lock_guard<std::mutex> records(recordsMutex);
    _RepairVideoInfo& record = findOrAddRecord(videoPath);
    record.isRepaired = true;
    record.repairedPath = output;
    record.previewPath = output;
  }
  finish();
  notify(kNotifyRepairProgress, 100);
  KQ_LOG(log, kDebug, "Completed", "GeneralRepair");
  // The host sees only 0 or -1. The score itself is not passed on.
  return score >= 0 ? 0 : -1;
}

int VideoRepairManager::AdvanceRepair(const wchar_t* videoPath, const wchar_t* samplePath) {
  std::lock_guard<std::mutex> operation(operationMutex);
  reporter.beginOperation();
  if (!videoPath || !samplePath || !log || destroyed) return -1;
  {
    std::lock_guard<std::mutex> records(recordsMutex);
    // Marked advanced before anything can fail. SaveAs and SaveFrameInfos use this flag to decide
    // whether the repairer does the saving.
    findOrAddRecord(videoPath).isAdvance = true;
  }
  const std::wstring damaged = videoPath;
  const std::wstring sample = samplePath;
  KQ_LOG(log, kDebug, "[AdvanceRepair] Start repair:", damaged);
  KQ_LOG(log, kDebug, "[AdvanceRepair] Sample video:", sample);
  // Lower-cased so that, for example, "MP4" finds the repairer listed for "mp4".
  const std::wstring extension = util::LowerCaseAscii(KQPath(damaged).extension());

  const std::wstring outputFolder = KQPath::g_strVideoRepairTempDir + L"/AdvanceRepairedVideo";
  if (!KQPath::exists(outputFolder)) KQPath::create_directories(outputFolder);

  notify(kNotifyRepairProgress, 1);
  start();
  paused = false;
  // Both flags are reset here, so a stop left from an earlier operation does not end this one.
  stopped = false;

  // The factory returns the repairer it already holds for this extension, so a later SaveAs
  // reaches the one that did this repair.
  IAdvanceVideoRepair* repairer = factory->GetVideoRepair(extension, log);
  if (!repairer) {
    KQ_LOG(log, kWarning, "[AdvanceRepair] No advanced repair for this kind of file:", extension);
    notifyText(kNotifyError, "there is no advanced repair for ." + KQPath::ws2s(KQPath(damaged).extension()) +
                                 " files (only for mp4, mov, m4v, 3gp, avi, flv, mkv, mts, m2ts and ts)");
  } else if (const std::string why = unreadableBecause(sample); !why.empty()) {
    notifyText(kNotifyError, "the sample cannot be read: " + why);
  } else {
    // The repairer's notices go through reporter, which passes them on to the host.
    repairer->SetDelegate(&reporter);
    repairer->SetVideoPath(damaged.c_str(), sample.c_str());
    notify(kNotifyRepairProgress, 5);
    repairer->Repair();
    notify(kNotifyRepairProgress, 99);
    // A stop that came after the scan must not be undone by the preview's start.
    const std::wstring result = stopped ? L""
                                        : repairer->GetRepairedVideo(damaged.c_str(), outputFolder.c_str(),
                                                                     _VideoOption{_VideoOption::kRepairPass});
    if (stopped) {
      // A stopped repair may have left a partial file that would still open.
      KQ_LOG(log, kWarning, "Repair was stopped; discarding any partial result:", result);
      if (!result.empty()) KQPath::deletefile(result);
      notifyText(kNotifyError, "stopped");
    } else if (!result.empty() && VideoValidScore(result) >= 0 && acceptResult(damaged, sample, result)) {
      {
        std::lock_guard<std::mutex> records(recordsMutex);
        _RepairVideoInfo& record = findOrAddRecord(videoPath);
        record.isRepaired = true;
        // Only one work copy per damaged file is kept: a previous result with a different path is
        // deleted.
        if (!record.repairedPath.empty() && record.repairedPath != result) KQPath::deletefile(record.repairedPath);
        record.repairedPath = result;
        record.previewPath = result;
      }
      finish();
      notify(kNotifyRepairProgress, 100);
      KQ_LOG(log, kDebug, "Repair Completed.", "AdvanceRepair");
      return 0;
    } else if (!result.empty()) {
      KQPath::deletefile(result);
      // A file was written but holds nothing to play: what survived of the
      // damaged file is no audio or video, whatever the sample.
      notifyText(kNotifyError,
                 "the repaired file holds no playable stream: no audio or video data survived in the damaged file");
    } else {
      notifyText(kNotifyError, "no playable video could be rebuilt from it with this sample");
    }
  }
  // The shared end of every failed branch: the host still gets finish and 100 percent progress.
  finish();
  notify(kNotifyRepairProgress, 100);
  KQ_LOG(log, kDebug, "Repair error.", "AdvanceRepair");
  return -1;
}

void VideoRepairManager::Pause(int kind) {
  paused = true;
  // A general repair's ffmpeg is held where it is.
  if (kind == kRepairKind) util::HoldChildrenOf(this, true);
  if (factory) factory->PauseVideoRepair(kind, L"");
}

void VideoRepairManager::Resume(int kind) {
  paused = false;
  if (kind == kRepairKind) util::HoldChildrenOf(this, false);
  if (factory) factory->ResumeVideoRepair(kind, L"");
}

void VideoRepairManager::Stop(int kind) {
  paused = false;
  stopped = true;
  if (kind == kRepairKind) {
    // Counted before stopTask, so a remux that has not started its ffmpeg yet can still see the
    // stop.
    ++repairStops;
    KQ_LOG(log, kDebug, "stopTask start.", "Stop");
    const int ended = stopTask();
    KQ_LOG(log, kDebug, "stopTask over.", ended);
  }
  if (factory) factory->StopVideoRepair(kind, L"");
}

void VideoRepairManager::stopRunningWork() {
  paused = false;
  stopped = true;
  ++repairStops;
  stopTask();
  // Does what Stop(kRepairKind) does, without its logging, and passes kind 0 to the repairers.
  if (factory) factory->StopVideoRepair(0, L"");
}

void VideoRepairManager::Destroy() {
  // Set first, so any operation that gets the mutex after this returns -1 at once.
  destroyed = true;
  // Whatever runs is asked to stop until it has ended: a stop that lands
  // while an operation is just starting would otherwise be lost.
  std::unique_lock<std::mutex> operation(operationMutex, std::defer_lock);
  // Repeats the stop every 20 ms until the running operation releases the mutex. The lock is then
  // held until Destroy returns.
  while (!operation.try_lock()) {
    stopRunningWork();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (factory) factory->DestroyVideoRepair(L"");
  {
    std::lock_guard<std::mutex> records(recordsMutex);
    for (auto& record : repairInfos) {
      // Both paths are deleted for every record, even when they name the same file.
      if (!record->repairedPath.empty()) KQPath::deletefile(record->repairedPath);
      if (!record->previewPath.empty()) KQPath::deletefile(record->previewPath);
    }
    repairInfos.clear();
  }
  if (!KQPath::g_strVideoRepairTempDir.empty()) KQPath::deleteAll(KQPath::g_strVideoRepairTempDir);
  // The locks go last, after the work folder itself has been removed.
  workLocks.clear();
}

int VideoRepairManager::DiscardRepaired(const wchar_t* videoPath) {
  if (!videoPath) return -1;
  // A repair or save of some file is running: its record may be in use.
  std::unique_lock<std::mutex> operation(operationMutex, std::try_to_lock);
  if (!operation.owns_lock()) return -1;
  // What a repairer keeps to save the file later goes too.
  if (factory) factory->ForgetVideo(videoPath);
  std::lock_guard<std::mutex> records(recordsMutex);
  for (auto it = repairInfos.begin(); it != repairInfos.end(); ++it) {
    if ((*it)->videoPath != videoPath) continue;
    if (!(*it)->repairedPath.empty()) KQPath::deletefile((*it)->repairedPath);
    if (!(*it)->previewPath.empty()) KQPath::deletefile((*it)->previewPath);
    if (log) KQ_LOG(log, kDebug, "Discarded the repaired copy of:", std::wstring(videoPath));
    repairInfos.erase(it);
    break;
  }
  // Returns 0 whether or not a record matched.
  return 0;
}

int VideoRepairManager::VideoPreview(wchar_t* outPath, const wchar_t* videoPath) {
  if (!outPath || !videoPath) return -1;
  std::wstring preview;
  {
    // Only recordsMutex is taken, not operationMutex, so a preview can be asked for while a repair
    // runs.
    std::lock_guard<std::mutex> records(recordsMutex);
    const _RepairVideoInfo* record = findRecord(videoPath);
    if (!record) return -1;
    preview = record->previewPath;
  }
  // The host's buffer holds kPreviewPathCapacity characters with the terminator.
  if (preview.size() + 1 > static_cast<size_t>(kPreviewPathCapacity)) {
    KQ_LOG(log, kWarning, "Preview path too long for the host's buffer:", preview);
    return -1;
  }
  std::copy(preview.begin(), preview.end(), outPath);
  outPath[preview.size()] = L'\0';
  // The path is copied out before this check, so the host's buffer holds it even when -1 is
  // returned.
  if (preview.empty() || !KQPath::exists(preview)) return -1;
  makeShareable(preview);
  return 0;
}

// A save by copy: into a private new file first, then given its name.
int VideoRepairManager::saveByCopy(const _RepairVideoInfo& record, const std::string& folder,
                                   const std::string& fileName, std::string& saved) {
  if (record.repairedPath.empty()) {
    notifyText(kNotifyError, "there is no repaired copy to save");
    return -1;
  }
  const std::string extension = KQPath::ws2s(KQPath(KQPath::s2ws(fileName)).extension());
  // An extension is passed only when the file name has a dot: a name like "clip" gets none.
  const std::string temporary =
      util::PrivateTemporaryPath(folder, fileName.find('.') == std::string::npos ? "" : extension);
  util::PendingFile pending(temporary);
  // O_EXCL creates the temporary file only if it does not exist yet, which both claims the name
  // and proves the folder is writable before the copy.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    notifyText(kNotifyError, "cannot write into " + folder + ": " + util::ErrnoText(errno));
    return -1;
  }
  ::close(fd);
  if (vrCopyFile(KQPath::s2ws(temporary), record.repairedPath) != 0) {
    ::unlink(temporary.c_str());
    notifyText(kNotifyError,
               stopped ? std::string("stopped") : "cannot write into " + folder + ": " + util::ErrnoText(copyError));
    return -1;
  }
  int error = 0;
  // PublishFile gives the temporary file its final name in the folder and returns the path it used
  // in saved.
  if (!util::PublishFile(temporary, folder, fileName, saved, error)) {
    ::unlink(temporary.c_str());
    notifyText(kNotifyError, "cannot name the saved copy in " + folder + ": " + util::ErrnoText(error));
    return -1;
  }
  return 0;
}

int VideoRepairManager::SaveAs(const wchar_t* saveFolder, const wchar_t* videoPath) {
  std::lock_guard<std::mutex> operation(operationMutex);
  reporter.beginOperation();
  if (!saveFolder || !videoPath || !log || destroyed) return -1;
  KQ_LOG(log, kInfo, "Will save repaired video for damaged video: ", std::wstring(videoPath));
  const std::wstring damaged = videoPath;
  const KQPath damagedPath(damaged);
  const std::wstring fileName = damagedPath.filename();
  const std::wstring extension = util::LowerCaseAscii(damagedPath.extension());

  const std::wstring folder = saveFolder;
  if (!KQPath::exists(folder)) KQPath::create_directories(folder);
  // Checked again after the create attempt, so an existing folder and a newly made one pass alike.
  if (!KQPath::exists(folder)) {
    KQ_LOG(log, kError, "Save folder can not be created:", folder);
    notifyText(kNotifyError, "cannot create the folder " + KQPath::ws2s(folder) + ": " + util::ErrnoText(errno));
    return -1;
  }
  notify(kNotifySaveProgress, 5);
  paused = false;
  stopped = false;

  _RepairVideoInfo record;
  {
    std::lock_guard<std::mutex> records(recordsMutex);
    const _RepairVideoInfo* found = findRecord(videoPath);
    // The record is copied, so the save works on a snapshot and does not hold recordsMutex.
    if (found) record = *found;
  }
  if (record.videoPath.empty()) {
    KQ_LOG(log, kError, "No repaired video for:", damaged);
    notifyText(kNotifyError, "this file has not been repaired");
    return -1;
  }
  std::wstring destination;
  // Only advanced repairs of extensions the table marks are saved by the repairer. Every other
  // repair is saved as a plain copy of the work file.
  if (record.isAdvance && SavesThroughRepairer(repairers_, extension)) {
    IAdvanceVideoRepair* repairer = factory ? factory->GetVideoRepair(extension, log) : nullptr;
    destination =
        repairer ? repairer->GetRepairedVideo(damaged.c_str(), folder.c_str(), _VideoOption{_VideoOption::kFinalSave})
                 : L"";
  } else {
    std::string saved;
    if (saveByCopy(record, KQPath::ws2s(folder), KQPath::ws2s(fileName), saved) != 0) {
      KQ_LOG(log, kError, "Saving the repaired video failed:", folder);
      return -1;
    }
    destination = KQPath::s2ws(saved);
  }
  // Both branches end here: the path must be non-empty and exist before success is reported.
  if (destination.empty() || !KQPath::exists(destination)) return -1;
  makeShareable(destination);
  KQ_LOG(log, kDebug, "Saved repaired video:", destination);
  // The saved path goes to the host through reporter with the kNotifySaved code.
  if (delegate) reporter.OnNotify(kNotifySaved, 100, 0, destination.data());
  return 0;
}

int VideoRepairManager::SaveFrameInfos(const wchar_t* videoPath, const char* target) {
  std::lock_guard<std::mutex> operation(operationMutex);
  reporter.beginOperation();
  if (!videoPath || !target || !factory || destroyed) return -1;
  const std::wstring extension = util::LowerCaseAscii(KQPath(videoPath).extension());
  bool advanced = false;
  {
    std::lock_guard<std::mutex> records(recordsMutex);
    const _RepairVideoInfo* record = findRecord(videoPath);
    advanced = record && record->isAdvance;
  }
  // Only files repaired in advanced mode, with an extension that saves through its repairer, can
  // write a frame list.
  if (!advanced || !SavesThroughRepairer(repairers_, extension)) return -1;
  IAdvanceVideoRepair* repairer = factory->GetVideoRepair(extension, log);
  if (!repairer) return -1;
  if (repairer->SaveFrameInfos(target) != 0) {
    // The cause shown is whatever errno holds after the repairer's failed write.
    notifyText(kNotifyError, std::string("cannot write the frame list ") + target + ": " + util::ErrnoText(errno));
    return -1;
  }
  return 0;
}
