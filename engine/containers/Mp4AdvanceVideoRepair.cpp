/*
 * Adapts the MP4 repair controller to the engine's repairer interface. SetVideoPath makes a fresh
 * controller for each damaged path, stores it in a map under that path and makes it current.
 * Repair learns the sample, or reuses the configuration cached for that sample path while its size
 * and modification time are unchanged, then scans the damaged file. GetRepairedVideo finds that
 * path's controller again to write a preview or a final save, so it must follow Repair for the
 * same path. Pause, Resume, Stop and SaveFrameInfos act on whichever controller is current, which
 * is read and replaced under a mutex.
 */
#include "Mp4AdvanceVideoRepair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "ErrorText.h"
#include "KQLog.h"
#include "KQPath.h"
#include "PendingFiles.h"
#include "PublishFile.h"
#include "RangeProgressHandler.h"
#include "TextCase.h"
#include "VideoRepairFactory.h"

using media::mp4::Mp4VideoRepairController;

namespace {

// The text after the last dot of the file name; empty when there is none
// (KQPath::extension() gives the whole name then).
std::wstring extensionOf(const std::wstring& path) {
  // The name is taken first so that a dot in a folder name never counts: "/x.y/clip" gives "", and
  // "clip.MOV" gives "MOV".
  const std::wstring name = KQPath(path).filename();
  const size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? L"" : name.substr(dot + 1);
}

// Milliseconds since `start`, for the stage timings in the log.
long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Size and modification time in nanoseconds (seconds × 1000000000 + nanoseconds), the key that
// decides whether a cached sample configuration still holds; {-1, -1} when stat fails.
std::pair<long long, long long> fileStamp(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {-1, -1};
  return {static_cast<long long>(info.st_size),
          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

// False when the folder's file system is all but full: ffmpeg's own words
// for that are not always kept.
bool HasRoomIn(const std::string& folder) {
  struct statvfs info {};
  // When the file system cannot be queried, a full disk is not assumed, so the caller reports the
  // controller's own error instead.
  if (statvfs(folder.c_str(), &info) != 0) return true;
  // Space open to unprivileged writers (free blocks × fragment size) must reach 1 MiB: 200 blocks
  // of 4096 bytes give 819200 and count as full.
  return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize >= (1ULL << 20);
}

}  // namespace

Mp4AdvanceVideoRepair::Mp4AdvanceVideoRepair(VideoRepairFactory* factory) : factory_(factory) {
  // A controller exists from construction on, so Pause, Stop and Destroy can dereference current()
  // even before any SetVideoPath.
  controller_ = newController();
}

std::shared_ptr<Mp4VideoRepairController> Mp4AdvanceVideoRepair::newController() const {
  auto controller = std::make_shared<Mp4VideoRepairController>();
  controller->setFFMPEGBinary(KQPath::ws2s(KQPath::ffmpeg_path()));
  return controller;
}

// Hands back a copy of the shared pointer, so the caller keeps the controller alive even if
// another thread replaces it meanwhile.
std::shared_ptr<Mp4VideoRepairController> Mp4AdvanceVideoRepair::current() {
  std::lock_guard<std::mutex> lock(controllerMutex_);
  return controller_;
}

void Mp4AdvanceVideoRepair::makeCurrent(std::shared_ptr<Mp4VideoRepairController> controller) {
  std::lock_guard<std::mutex> lock(controllerMutex_);
  controller_ = std::move(controller);
}

void Mp4AdvanceVideoRepair::SetDelegate(IVideoRepairDelegate* delegate) {
  // A null delegate is ignored and the previous one stays; SetLog below does the same.
  if (delegate) delegate_ = delegate;
}

void Mp4AdvanceVideoRepair::SetLog(KQLog* log) {
  if (log) log_ = log;
}

// The kind is ignored; each of these three acts only on the current controller.
void Mp4AdvanceVideoRepair::Pause(int /*kind*/) {
  current()->pause();
}
void Mp4AdvanceVideoRepair::Resume(int /*kind*/) {
  current()->resume();
}
void Mp4AdvanceVideoRepair::Stop(int /*kind*/) {
  current()->stop();
}

void Mp4AdvanceVideoRepair::SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) {
  videoPath_ = damagedPath ? damagedPath : L"";
  samplePath_ = samplePath ? samplePath : L"";
  // Lower-cased, so GetExtension reports "mov" for "clip.MOV".
  extension_ = util::LowerCaseAscii(extensionOf(videoPath_));
  // A new controller each time: one already stored for the same path is replaced in the map, while
  // an older pointer still held elsewhere stays valid.
  auto controller = newController();
  makeCurrent(controller);
  controllers_[videoPath_] = controller;
}

void Mp4AdvanceVideoRepair::OnProgress(ReelfixNotifyCode code, int percent) {
  if (delegate_) delegate_->OnNotify(code, static_cast<unsigned int>(percent), 0, nullptr);
}

void Mp4AdvanceVideoRepair::logInformation(Mp4VideoRepairController& controller) {
  for (const std::string& line : controller.getInfoMessages()) KQ_LOG(log_, kInfo, line, "");
  controller.releaseInfoMessages();
}

int Mp4AdvanceVideoRepair::Repair() {
  const std::string sample = KQPath::ws2s(samplePath_);
  const std::string damaged = KQPath::ws2s(videoPath_);
  const auto controller = current();
  // From here on a stop holds for every stage of this repair.
  controller->startOperation();
  // The sample stage is reported inside the 5–10 band of the host's progress; the scan later gets
  // 10–99.
  auto handler = std::make_shared<kq::RangeProgressHandler>(
      [this](int percent) { OnProgress(kNotifyRepairProgress, percent); }, 5, 10);
  controller->setProgressCallback([handler](int percent) { handler->onProgress(percent); });

  const auto started = std::chrono::steady_clock::now();
  const auto stamp = fileStamp(sample);
  const auto cached = configs_.find(samplePath_);
  // A cache hit needs both a stored configuration and an unchanged stamp; 5 is sent at once
  // because no analysis progress will come.
  if (cached != configs_.end() && sampleStamps_[samplePath_] == stamp) {
    controller->setConfig(cached->second);
    if (delegate_) delegate_->OnNotify(kNotifyRepairProgress, 5, 0, nullptr);
  } else if (!controller->analyzeSampleFile(sample)) {
    KQ_LOG(log_, kError, "mp4 analyze sample file failed: ", sample);
    KQ_LOG(log_, kError, "cause: ", controller->getLastErrorMessage());
    reportError("the sample could not be learned (" + controller->getLastErrorMessage() +
                "): it must be a healthy, playable MP4 or MOV clip with H.264 or H.265 video");
    return ResultCode(RepairOutcome::kFailed);
  }
  // Both paths end here, so the configuration and stamp are stored again even on a cache hit.
  logInformation(*controller);
  configs_[samplePath_] = controller->getConfig();
  sampleStamps_[samplePath_] = stamp;

  handler->setRange(10, 99);
  controller->setProgressCallback([handler](int percent) { handler->onProgress(percent); });
  // Each skipped region is logged as it is found; the callback is removed right after the scan so
  // later work on this controller never logs through it.
  controller->setSkippedRegionCallback([this](uint64_t offset, uint64_t length) {
    KQ_LOG(log_, kWarning, "[mp4 scan] unused data skipped at offset " + std::to_string(offset) + ", length:",
           static_cast<long long>(length));
  });
  const bool separated = controller->analyzeCorruptedFile(damaged);
  controller->setSkippedRegionCallback(nullptr);
  KQ_LOG(log_, kDebug, "[mp4 stage] scan ms:", millisecondsSince(started));
  // Skipped-data figures are reported only when the controller has left its kCreated state.
  if (controller->state() != Mp4VideoRepairController::kCreated) reportSkippedData(controller->separator());
  if (separated) {
    logInformation(*controller);
    return ResultCode(RepairOutcome::kOk);
  }
  KQ_LOG(log_, kError, "mp4 analyze corrupted file failed: ", damaged);
  KQ_LOG(log_, kError, "cause: ", controller->getLastErrorMessage());
  reportError(
      "no frames like the sample's were found in it; the sample may come from another camera, codec or "
      "setting (" +
      controller->getLastErrorMessage() + ")");
  // Nothing in the file fits what the sample taught: the sample is no use for it.
  return ResultCode(RepairOutcome::kSampleUnusable);
}

std::wstring Mp4AdvanceVideoRepair::GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder,
                                                     _VideoOption option) {
  const std::wstring damaged = damagedPath ? damagedPath : L"";
  const auto found = controllers_.find(damaged);
  // A path never given to SetVideoPath, or dropped by ForgetVideo, has no controller and yields an
  // empty result.
  if (found == controllers_.end()) {
    KQ_LOG(log_, kError, "[GetRepairedVideo] can not find mp4 repair instance:", damaged);
    return L"";
  }
  const auto controller = found->second;
  // Made current so the host's Pause and Stop reach the controller that is now saving.
  makeCurrent(controller);
  controller->startOperation();
  const bool finalSave = option.saveMode == _VideoOption::kFinalSave;
  // A final save passes 0 seconds; a preview passes kPreviewSeconds (30).
  const double seconds = finalSave ? 0 : kPreviewSeconds;
  const ReelfixNotifyCode type = finalSave ? kNotifySaveProgress : kNotifyRepairProgress;
  auto handler =
      std::make_shared<kq::RangeProgressHandler>([this, type](int percent) { OnProgress(type, percent); }, 5, 99);
  controller->setProgressCallback([handler](int percent) { handler->onProgress(percent); });

  const std::string folder = KQPath::ws2s(outputFolder ? outputFolder : L"");
  const std::string extension = KQPath::ws2s(extensionOf(damaged));
  // A save is written under a private name and named only when complete: a
  // taken name becomes "name (1).ext", and nothing half-written ever carries
  // the final name.
  const std::string output = finalSave ? util::PrivateTemporaryPath(folder, extension)
                                       : folder + "/" + KQPath::generate_uuid() + "." + extension;
  // Given the private path only for a final save; a preview gets an empty path.
  util::PendingFile pending(finalSave ? output : std::string());
  if (finalSave) {
    // ffmpeg would only say that it failed; try the name first for the cause.
    const int probe = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (probe < 0) {
      reportError("cannot write into " + folder + ": " + util::ErrnoText(errno));
      return L"";
    }
    ::close(probe);
    ::unlink(output.c_str());
  }
  const auto started = std::chrono::steady_clock::now();
  const bool saved = controller->saveRepairedFileTo(output, seconds);
  KQ_LOG(log_, kDebug, finalSave ? "[mp4 stage] save ms:" : "[mp4 stage] preview ms:",
         std::to_string(millisecondsSince(started)) + " (extraction " +
             std::to_string(controller->lastExtractionMilliseconds()) + ", mux " +
             std::to_string(controller->lastMuxMilliseconds()) + ")");
  // The encoder's commands, skipped attempts and notes are logged on success and on failure alike.
  for (const std::string& command : controller->encoder().lastCommands()) KQ_LOG(log_, kDebug, "ffmpeg:", command);
  for (const std::string& skipped : controller->encoder().skippedAttempts())
    KQ_LOG(log_, kInfo, "ffmpeg attempt skipped,", skipped);
  for (const std::string& note : controller->lastSaveNotes()) KQ_LOG(log_, kInfo, "[mp4 save]", note);
  for (const std::string& note : controller->lastCarryNotes()) KQ_LOG(log_, kInfo, "[mp4 track details]", note);
  if (!saved) {
    KQ_LOG(log_, kError, "mp4 save repaired file failed: ", output);
    KQ_LOG(log_, kError, "cause: ", controller->getLastErrorMessage());
    if (!controller->encoder().lastErrorOutput().empty())
      KQ_LOG(log_, kDebug, "ffmpeg said:", controller->encoder().lastErrorOutput());
    ::unlink(output.c_str());
    // A full disk is recognised either from ffmpeg's error output or from the free space left in
    // the folder.
    const bool full = controller->encoder().lastErrorOutput().find("No space left") != std::string::npos;
    // Released only after the error output was read, on this path and on the success path below.
    controller->releaseEncoderReports();
    if (full || !HasRoomIn(folder))
      reportError("cannot write into " + folder + ": " + util::ErrnoText(ENOSPC));
    else
      reportError("the repaired video could not be written: " + controller->getLastErrorMessage());
    return L"";
  }
  controller->releaseEncoderReports();
  // A preview keeps its random name and is returned as is.
  if (!finalSave) return KQPath::s2ws(output);
  std::string published;
  int error = 0;
  // Names the finished file after the damaged file's name inside the folder; on success
  // `published` holds that final path, on failure `error` holds an errno.
  if (!util::PublishFile(output, folder, KQPath::ws2s(KQPath(damaged).filename()), published, error)) {
    ::unlink(output.c_str());
    reportError("cannot name the saved copy in " + folder + ": " + util::ErrnoText(error));
    return L"";
  }
  return KQPath::s2ws(published);
}

// What the scan could not use, for the log and for the host: the result may
// be playable and still miss part of the recording.
void Mp4AdvanceVideoRepair::reportSkippedData(const media::mp4::Mp4FrameSeparator& separator) {
  const auto& skipped = separator.skippedData();
  KQ_LOG(log_, kInfo, "[mp4 scan] unused bytes skipped / regions:",
         std::to_string(skipped.bytes) + " / " + std::to_string(skipped.regions));
  if (!separator.otherPictureFrames().empty())
    KQ_LOG(log_, kInfo, "[mp4 scan] frames of another picture track left out:",
           static_cast<long long>(separator.otherPictureFrames().size()));
  if (!delegate_) return;
  // Two numbers separated by a space, bytes then regions, e.g. "40960 3".
  std::wstring text = std::to_wstring(skipped.bytes) + L" " + std::to_wstring(skipped.regions);
  delegate_->OnNotify(kNotifySkippedData, 0, 0, text.data());
}

void Mp4AdvanceVideoRepair::reportError(const std::string& text) {
  KQ_LOG(log_, kError, "[host message]", text);
  std::wstring wide = KQPath::s2ws(text);
  // The text is logged even when no delegate is set.
  if (delegate_) delegate_->OnNotify(kNotifyError, 0, 0, wide.data());
}

int Mp4AdvanceVideoRepair::SaveFrameInfos(const char* target) {
  // A null target returns -1 without touching the controller.
  if (!target) return -1;
  return current()->saveRepairedFrames(target);
}

void Mp4AdvanceVideoRepair::ForgetVideo(const wchar_t* damagedPath) {
  if (!damagedPath) return;
  // The current controller stays (Pause and Stop reach it); it is replaced
  // by the next repair's, so at most one forgotten file is kept.
  controllers_.erase(damagedPath);
}

// Stop comes first so no work runs on while the object goes; the destructor is private, so Destroy
// is the only way to release it, and nothing may use the object afterwards.
void Mp4AdvanceVideoRepair::Destroy() {
  current()->stop();
  if (factory_) factory_->Forget(this);
  delete this;
}
