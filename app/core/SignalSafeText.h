// Text building for the crash path: fixed buffers, hand-made number and
// date formatting, nothing that allocates, locks or reads the locale, so a
// signal handler may use all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace crash {

// A line of at most Capacity - 1 bytes; what does not fit is cut off.
template <size_t Capacity>
class SignalSafeText {
 public:
  SignalSafeText& append(const char* text) {
    while (text && *text && length_ + 1 < Capacity) buffer_[length_++] = *text++;
    buffer_[length_] = '\0';
    return *this;
  }
  // Decimal, padded with zeros to `width` digits.
  SignalSafeText& number(uint64_t value, int width = 1) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value && count < 20);
    while (count < width && count < 20) digits[count++] = '0';
    while (count > 0 && length_ + 1 < Capacity) buffer_[length_++] = digits[--count];
    buffer_[length_] = '\0';
    return *this;
  }
  SignalSafeText& signedNumber(int64_t value) {
    if (value < 0) {
      append("-");
      return number(static_cast<uint64_t>(-(value + 1)) + 1);
    }
    return number(static_cast<uint64_t>(value));
  }
  SignalSafeText& hex(uintptr_t value) {
    append("0x");
    char digits[2 * sizeof value];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value);
    while (count > 0 && length_ + 1 < Capacity) buffer_[length_++] = digits[--count];
    buffer_[length_] = '\0';
    return *this;
  }
  void clear() {
    length_ = 0;
    buffer_[0] = '\0';
  }

  const char* c_str() const { return buffer_; }
  size_t size() const { return length_; }

 private:
  char buffer_[Capacity] = {};
  size_t length_ = 0;
};

// A calendar date and time of day.
struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// Seconds since 1970 (already shifted to local time by the caller) as a
// proleptic Gregorian date: Howard Hinnant's days-to-civil algorithm.
inline CivilTime civilTime(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest / 60 % 60),
          static_cast<unsigned>(rest % 60)};
}

// "yyyy-MM-dd" then `between` then "HH:mm:ss" with `timeSeparator` (":" for
// log lines, "" for file names).
template <size_t Capacity>
void appendCivilTime(SignalSafeText<Capacity>& text, const CivilTime& time, const char* between,
                     const char* timeSeparator) {
  text.number(static_cast<uint64_t>(time.year), 4).append("-").number(time.month, 2).append("-").number(time.day, 2);
  text.append(between);
  text.number(time.hour, 2).append(timeSeparator).number(time.minute, 2).append(timeSeparator).number(time.second, 2);
}

}  // namespace crash
