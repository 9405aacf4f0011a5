/*
 * Acts as the engine's delegate for the command line. OnNotify records the saved path, the last
 * error, the last warning and the skipped-data counts of the current step, and moves a percentage
 * that only grows. begin and end bracket each step, and begin clears what the previous step
 * recorded. On a terminal, a ticker thread redraws the bar every half second; elsewhere, each new
 * percentage is printed as its own line. One mutex guards all the shared fields, so engine
 * callbacks, the ticker and the getters may run on different threads.
 */
#include "ProgressDisplay.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "WideText.h"

namespace reelfix_cli {

namespace {

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Whether standard error is a terminal is decided once, here.
ProgressDisplay::ProgressDisplay(bool enabled) : enabled_(enabled), terminal_(isatty(STDERR_FILENO) == 1) {
  // On a terminal the elapsed time keeps moving even while ffmpeg reports nothing.
  if (enabled_ && terminal_) ticker_ = std::thread([this] { tick(); });
}

ProgressDisplay::~ProgressDisplay() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // quit_ is set under the lock, so the ticker cannot miss it between its check and its wait.
    quit_ = true;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void ProgressDisplay::begin(const std::string& step, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  step_ = step;
  name_ = name;
  savedPath_.clear();
  lastError_.clear();
  lastWarning_.clear();
  skipped_.reset();
  // Starting at 0 means a notification of 0% does not move the bar; the first one of 1% or more
  // does.
  percent_ = 0;
  active_ = true;
  startedMs_ = nowMs();
  // Elsewhere than a terminal, each step opens with a line such as "repairing clip.mp4: 0%".
  if (enabled_ && !terminal_) std::fprintf(stderr, "%s %s: 0%%\n", step_.c_str(), name_.c_str());
  if (enabled_ && terminal_) draw();
}

void ProgressDisplay::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The bar's line is wiped with a carriage return and an erase-to-end-of-line sequence, only when
  // a bar may be showing.
  if (enabled_ && terminal_ && active_) std::fprintf(stderr, "\r\033[K");
  active_ = false;
}

std::string ProgressDisplay::savedPath() {
  std::lock_guard<std::mutex> lock(mutex_);
  return savedPath_;
}

std::string ProgressDisplay::lastError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

std::string ProgressDisplay::lastWarning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastWarning_;
}

std::optional<ProgressDisplay::Skipped> ProgressDisplay::skipped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return skipped_;
}

int ProgressDisplay::OnNotify(int code, unsigned int percent, unsigned long long, void* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (code == kNotifySkippedData) {
    // The context is a wide string of two numbers, bytes then regions, such as "4096 3".
    const std::string text = context ? BytesFromWide(static_cast<const wchar_t*>(context)) : "";
    Skipped skipped;
    // Both numbers must parse, or any earlier value is kept.
    if (std::sscanf(text.c_str(), "%" SCNu64 " %" SCNu64, &skipped.bytes, &skipped.regions) == 2) skipped_ = skipped;
    return 0;
  }
  if (code == kNotifySaved || code == kNotifyError || code == kNotifyWarning) {
    const std::string text = context ? BytesFromWide(static_cast<const wchar_t*>(context)) : "";
    if (code == kNotifySaved) savedPath_ = text;
    if (code == kNotifyError) lastError_ = text;
    if (code == kNotifyWarning) lastWarning_ = text;
    return 0;
  }
  // Every other notification code is ignored.
  if (code != kNotifyRepairProgress && code != kNotifySaveProgress) return 0;
  // Never trust a percentage to stay in range: it sizes the bar.
  percent = std::min(percent, 100u);
  // One step's bar only moves forward: the engine's stages map their own
  // ranges, and a preview's start reads 98 after the scan's 99.
  if (!active_ || static_cast<int>(percent) <= percent_) return 0;
  percent_ = static_cast<int>(percent);
  // With display disabled, the percentage is still tracked but nothing is shown.
  if (!enabled_) return 0;
  if (terminal_) {
    draw();
  } else {
    std::fprintf(stderr, "%s %s: %d%%\n", step_.c_str(), name_.c_str(), percent_);
  }
  return 0;
}

void ProgressDisplay::draw() {
  constexpr int kWidth = 30;
  // For example, 45% fills 45 * 30 / 100 = 13 cells with '#', and the other 17 are '.'.
  const int filled = std::clamp(percent_, 0, 100) * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, '.');
  // Elapsed time counts from begin; 125 seconds shows as 2:05.
  const long long seconds = (nowMs() - startedMs_) / 1000;
  std::fprintf(stderr, "\r\033[K[%s] %3d%%  %lld:%02lld  %s %s", bar.c_str(), percent_, seconds / 60, seconds % 60,
               step_.c_str(), name_.c_str());
  std::fflush(stderr);
}

void ProgressDisplay::tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    // wait_for releases the lock while waiting and wakes at quit or after 500 ms. It redraws only
    // while a step is active.
    wake_.wait_for(lock, std::chrono::milliseconds(500));
    if (active_ && !quit_) draw();
  }
}

}  // namespace reelfix_cli
