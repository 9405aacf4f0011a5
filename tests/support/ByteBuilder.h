// Builds byte fixtures in tests: big-endian integers, four-character codes
// and bit fields (MSB first), so every field of a record can carry a comment.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class ByteBuilder {
 public:
  ByteBuilder& u8(uint32_t v) { return put(v, 1); }
  ByteBuilder& u16(uint32_t v) { return put(v, 2); }
  ByteBuilder& u24(uint32_t v) { return put(v, 3); }
  ByteBuilder& u32(uint32_t v) { return put(v, 4); }
  ByteBuilder& u64(uint64_t v) { return put(v, 8); }
  ByteBuilder& fourcc(const char (&code)[5]) {
    return bytes({uint8_t(code[0]), uint8_t(code[1]), uint8_t(code[2]), uint8_t(code[3])});
  }
  ByteBuilder& bytes(std::initializer_list<uint8_t> list) { return bytes(std::vector<uint8_t>(list)); }
  ByteBuilder& bytes(const std::vector<uint8_t>& v) {
    requireAligned();
    data_.insert(data_.end(), v.begin(), v.end());
    return *this;
  }
  ByteBuilder& repeat(uint8_t value, size_t count) { return bytes(std::vector<uint8_t>(count, value)); }

  // count bits of v, most significant first, continuing a partial byte.
  ByteBuilder& bits(uint64_t v, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bitPos_ == 0) data_.push_back(0);
      if ((v >> i) & 1) data_.back() |= uint8_t(0x80 >> bitPos_);
      bitPos_ = (bitPos_ + 1) % 8;
    }
    return *this;
  }
  // Exp-Golomb ue(v) (ITU-T H.264 §9.1).
  ByteBuilder& ue(uint32_t v) {
    const uint64_t code = uint64_t{v} + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    bits(0, length);
    return bits(code, length + 1);
  }
  // Pads the last byte with zero bits.
  ByteBuilder& align() {
    bitPos_ = 0;
    return *this;
  }

  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& data() const { return data_; }
  operator std::vector<uint8_t>() const { return data_; }

 private:
  ByteBuilder& put(uint64_t v, int count) {
    requireAligned();
    for (int i = count - 1; i >= 0; --i) data_.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  void requireAligned() const {
    if (bitPos_ != 0) throw std::logic_error("byte write inside a partial byte; call align() first");
  }

  std::vector<uint8_t> data_;
  int bitPos_ = 0;
};

// Inserts emulation prevention bytes (ITU-T H.264 §7.4.1): 00 00 followed by
// 00, 01, 02 or 03 becomes 00 00 03 xx, so the payload holds no start code.
inline std::vector<uint8_t> EscapeRbsp(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(0x03);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = (byte == 0) ? zeros + 1 : 0;
  }
  return out;
}

// "00 00 01 65" style text for failure messages.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace testing_support
