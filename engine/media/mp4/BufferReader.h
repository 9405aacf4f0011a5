// Big-endian reads from a buffer in memory. A failed read leaves the position
// and the output untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BufferReader {
 public:
  BufferReader(const uint8_t* buf, uint64_t size) : buf_(buf), size_(buf ? size : 0) {}

  bool Read1(uint8_t* v) { return Read(v); }
  bool Read2(uint16_t* v) { return Read(v); }
  bool Read2s(int16_t* v) { return Read(v); }
  bool Read4(uint32_t* v) { return Read(v); }
  bool Read4s(int32_t* v) { return Read(v); }
  bool Read8(uint64_t* v) { return Read(v); }
  bool Read8s(int64_t* v) { return Read(v); }
  bool Read4Into8(uint64_t* v);
  bool Read4sInto8s(int64_t* v);

  // Replaces *vec with the next count bytes.
  bool ReadVec(std::vector<uint8_t>* vec, uint64_t count);
  bool SkipBytes(uint64_t count);

  bool HasBytes(uint64_t count) const { return pos_ <= size_ && count <= size_ - pos_; }
  uint64_t pos() const { return pos_; }
  uint64_t size() const { return size_; }

 private:
  template <typename T>
  bool Read(T* v) {
    if (!HasBytes(sizeof(T))) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = (value << 8) | buf_[pos_ + i];
    *v = static_cast<T>(value);
    pos_ += sizeof(T);
    return true;
  }

  const uint8_t* buf_;
  uint64_t size_;
  uint64_t pos_ = 0;
};
