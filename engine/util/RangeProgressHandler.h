// Rescales a stage's 0..100 progress into a slice of the whole operation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace kq {

class RangeProgressHandler {
 public:
  using Callback = std::function<void(int)>;

  explicit RangeProgressHandler(Callback callback) : callback_(std::move(callback)) {}
  RangeProgressHandler(Callback callback, int begin, int end) : callback_(std::move(callback)) { setRange(begin, end); }

  // Refuses a range whose begin lies above its end and keeps the old one.
  void setRange(int begin, int end) {
    if (begin > end) throw std::invalid_argument("beginInRange_ <= endInRange_");
    beginInRange_ = begin;
    endInRange_ = end;
  }

  // A stage may overshoot (a skip past the end of its file): the host is
  // promised 0..100, so both sides are clamped and the product taken in 64 bits.
  void onProgress(int progress) const {
    if (!callback_) return;
    const int64_t stage = std::clamp(progress, 0, 100);
    const int64_t mapped = beginInRange_ + (int64_t{endInRange_} - beginInRange_) * stage / 100;
    callback_(static_cast<int>(std::clamp<int64_t>(mapped, 0, 100)));
  }

  int begin() const { return beginInRange_; }
  int end() const { return endInRange_; }

 private:
  Callback callback_;
  int beginInRange_ = 0;
  int endInRange_ = 100;
};

}  // namespace kq
