// A sorted set of disjoint half-open intervals [start, end).
#pragma once

#include <cstddef>
#include <iterator>
#include <map>

namespace media {

template <class T>
class Ranges {
 public:
  // Inserts [start, end), merged with every interval it overlaps or touches;
  // an empty interval is ignored. Returns the number of intervals.
  size_t Add(T start, T end) {
    if (!(start < end)) return size();
    // The first interval that ends at or after start may touch or overlap.
    auto it = intervals_.lower_bound(start);
    if (it != intervals_.begin()) {
      auto before = std::prev(it);
      if (!(before->second < start)) it = before;
    }
    while (it != intervals_.end() && !(end < it->first)) {
      if (it->first < start) start = it->first;
      if (end < it->second) end = it->second;
      it = intervals_.erase(it);
    }
    intervals_.emplace(start, end);
    return size();
  }

  size_t size() const { return intervals_.size(); }
  bool empty() const { return intervals_.empty(); }
  void clear() { intervals_.clear(); }

  // The i-th interval in order (i < size()).
  T start(size_t i) const { return std::next(intervals_.begin(), static_cast<std::ptrdiff_t>(i))->first; }
  T end(size_t i) const { return std::next(intervals_.begin(), static_cast<std::ptrdiff_t>(i))->second; }

  Ranges<T> IntersectionWith(const Ranges<T>& other) const {
    Ranges<T> result;
    auto a = intervals_.begin();
    auto b = other.intervals_.begin();
    while (a != intervals_.end() && b != other.intervals_.end()) {
      const T lo = (a->first < b->first) ? b->first : a->first;
      const T hi = (a->second < b->second) ? a->second : b->second;
      if (lo < hi) result.Add(lo, hi);
      if (a->second < b->second) {
        ++a;
      } else {
        ++b;
      }
    }
    return result;
  }

  // True when [start, end) shares at least one value with an interval.
  bool Overlaps(T start, T end) const {
    for (const auto& [s, e] : intervals_) {
      if (s < end && start < e) return true;
    }
    return false;
  }

 private:
  std::map<T, T> intervals_;  // start -> end
};

}  // namespace media
