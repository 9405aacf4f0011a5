// Measures a repaired file and lets the one verdict decide whether it is kept.
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "KQLog.h"
#include "KQPath.h"
#include "ResultVerdict.h"
#include "TextCase.h"
#include "VideoRepairManager.h"

namespace {

// Extensions of files that hold sound only: a result without video is what
// they should give. Any other file the engine is handed is taken for a video.
bool soundOnlyExtension(const std::wstring& path) {
  static constexpr std::array<const wchar_t*, 12> kSoundOnly = {L"m4a",  L"mp3", L"aac", L"wav", L"flac", L"ogg",
                                                                L"opus", L"wma", L"ac3", L"m4b", L"aif",  L"aiff"};
  const std::wstring extension = util::LowerCaseAscii(KQPath(path).extension());
  return std::find(kSoundOnly.begin(), kSoundOnly.end(), extension) != kSoundOnly.end();
}

bool holdsVideo(const std::wstring& path) {
  switch (kq::FindVideo(KQPath::ws2s(path))) {
    case kq::HoldsVideo::kYes:
      return true;
    case kq::HoldsVideo::kNo:
      return false;
    case kq::HoldsVideo::kUnknown:
      break;
  }
  return !soundOnlyExtension(path);
}

int64_t sizeOf(const std::wstring& path) {
  struct stat info {};
  return stat(KQPath::ws2s(path).c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

}  // namespace

bool VideoRepairManager::acceptResult(const std::wstring& damaged, const std::wstring& sample,
                                      const std::wstring& result) {
  const bool advanced = !sample.empty();
  kq::ResultFacts facts;
  facts.advanced = advanced;
  // The sample says what an advanced repair should give; a damaged file that
  // lost its header may no longer say it itself.
  facts.videoExpected = holdsVideo(advanced ? sample : damaged);
  facts.decoding = kq::CheckDecoding(KQPath::ws2s(result), 3);
  facts.damagedBytes = sizeOf(damaged);
  facts.unusedBytes = reporter.unusedBytes();
  const kq::DecodeHealth& health = facts.decoding;
  KQ_LOG(log, kDebug, "[Result] video / pictures checked / with errors / whole / packets:",
         std::to_string(health.hasVideo) + " / " + std::to_string(health.framesTried) + " / " +
             std::to_string(health.framesBad) + " / " + std::to_string(health.picturesDecoded) + " / " +
             std::to_string(health.videoPackets) + (health.reachedEnd ? " (all)" : ""));
  const kq::Verdict verdict = kq::JudgeResult(facts);
  switch (verdict.kind) {
    case kq::VerdictKind::kKept:
      return true;
    case kq::VerdictKind::kKeptWithWarning:
      notifyText(kNotifyWarning, verdict.text);
      return true;
    case kq::VerdictKind::kFailed:
      break;
  }
  KQ_LOG(log, kWarning, "[Result] Not kept:", result);
  KQPath::deletefile(result);
  notifyText(kNotifyError, verdict.text);
  return false;
}
