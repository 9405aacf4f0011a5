// Rescales a stage's 0..100 progress into a slice of the whole operation.
#pragma once

#include <functional>
#include <stdexcept>

namespace kq {

class RangeProgressHandler {
public:
  using Callback = std::function<void(int)>;

  explicit RangeProgressHandler(Callback callback) : callback_(std::move(callback)) {}
  RangeProgressHandler(Callback callback, int begin, int end) : callback_(std::move(callback)) {
    setRange(begin, end);
  }

  // Refuses a range whose begin lies above its end and keeps the old one.
  void setRange(int begin, int end) {
    if (begin > end) throw std::invalid_argument("beginInRange_ <= endInRange_");
    beginInRange_ = begin;
    endInRange_ = end;
  }

  void onProgress(int progress) const {
    if (!callback_) return;
    callback_(beginInRange_ + (endInRange_ - beginInRange_) * progress / 100);
  }

  int begin() const { return beginInRange_; }
  int end() const { return endInRange_; }

private:
  Callback callback_;
  int beginInRange_ = 0;
  int endInRange_ = 100;
};

}  // namespace kq
