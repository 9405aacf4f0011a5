// Names and texts across the wide-character interface: UTF-32 both ways,
// without the process locale. Linux names are bytes, not always UTF-8: a byte
// that is no part of well-formed UTF-8 travels as the lone surrogate
// U+DC00 + byte (Python's "surrogateescape") and turns back into that byte,
// so every name a host passes comes back unchanged. Hosts and the engine
// both use these, so the two sides read one convention.
#pragma once

#include <cstddef>
#include <string>

namespace reelfix {

namespace wide_names_detail {

inline constexpr char32_t kEscapedByte = 0xDC00;

// Length of the well-formed UTF-8 sequence at `at` with its code point, or 0.
inline std::size_t utf8Sequence(const std::string& text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 1;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

inline void appendUtf8(std::string& out, char32_t code) {
  if (code >= kEscapedByte + 0x80 && code <= kEscapedByte + 0xFF) {
    out.push_back(static_cast<char>(code - kEscapedByte));
    return;
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace wide_names_detail

inline std::wstring WideFromNameBytes(const std::string& bytes) {
  using namespace wide_names_detail;
  std::wstring wide;
  wide.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = utf8Sequence(bytes, at, code);
    if (length == 0) {
      wide.push_back(static_cast<wchar_t>(kEscapedByte + static_cast<unsigned char>(bytes[at])));
      ++at;
      continue;
    }
    wide.push_back(static_cast<wchar_t>(code));
    at += length;
  }
  return wide;
}

inline std::string NameBytesFromWide(const std::wstring& wide) {
  std::string bytes;
  bytes.reserve(wide.size());
  for (const wchar_t c : wide) wide_names_detail::appendUtf8(bytes, static_cast<char32_t>(c));
  return bytes;
}

}  // namespace reelfix
