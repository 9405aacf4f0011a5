#include "mp4/BufferReader.h"

namespace {
// Byte runs and skips larger than this are refused, as a length read from a
// file that large is damage, not data.
constexpr uint64_t kMaxRun = 2147483647;
}  // namespace

bool BufferReader::Read4Into8(uint64_t* v) {
  uint32_t value = 0;
  if (!Read4(&value)) return false;
  *v = value;
  return true;
}

bool BufferReader::Read4sInto8s(int64_t* v) {
  int32_t value = 0;
  if (!Read4s(&value)) return false;
  *v = value;
  return true;
}

bool BufferReader::ReadVec(std::vector<uint8_t>* vec, uint64_t count) {
  if (count > kMaxRun || !HasBytes(count)) return false;
  vec->assign(buf_ + pos_, buf_ + pos_ + count);
  pos_ += count;
  return true;
}

bool BufferReader::SkipBytes(uint64_t count) {
  if (count > kMaxRun || !HasBytes(count)) return false;
  pos_ += count;
  return true;
}
