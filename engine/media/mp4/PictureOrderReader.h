// Reads each frame's picture order count (the display position the encoder
// gave it) so that frames stored in decode order can get presentation times.
// A frame list out of a damaged file carries no composition offsets; with
// B-frames, decode order and display order differ.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;

namespace media::mp4 {

struct PictureOrder {
  // The frame starts a new count: an IDR (or BLA) picture.
  bool resets = false;
  // A decoder can start here: IDR, or any H.265 random access picture.
  bool key = false;
  std::optional<int64_t> count;
};

class PictureOrderReader {
 public:
  // parameterSets: the sample's parameter set units (SPS/PPS, and VPS for
  // H.265) in the order a decoder needs them; lengthSize: the bytes of each
  // unit's length prefix in the frames.
  PictureOrderReader(bool hevc, int lengthSize, const std::vector<std::vector<uint8_t>>& parameterSets);
  ~PictureOrderReader();
  PictureOrderReader(const PictureOrderReader&) = delete;
  PictureOrderReader& operator=(const PictureOrderReader&) = delete;

  // head: the first bytes of a length-prefixed frame; the slice header of
  // its first picture unit must be among them (see kHeadBytes).
  PictureOrder read(const uint8_t* head, size_t size);

  // Enough for the units in front of the first slice and its header.
  static constexpr size_t kHeadBytes = 4096;

 private:
  bool isPictureUnit(uint8_t headerByte) const;
  bool isResetUnit(uint8_t headerByte) const;
  bool isKeyUnit(uint8_t headerByte) const;

  bool hevc_;
  int lengthSize_;
  std::vector<uint8_t> pending_;  // parameter sets go in front of the first frame
  std::vector<uint8_t> annexB_;
  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* codec_ = nullptr;
};

}  // namespace media::mp4
