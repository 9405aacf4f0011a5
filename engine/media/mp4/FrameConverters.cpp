/*
 * Each converter rewrites one frame in place through the virtual convert. The video converters
 * turn length prefixes into start codes, check the access unit and put the parameter sets before
 * key frames. The AAC converter hands the frame to its AAC config. The WAV converter reorders PCM
 * bytes and puts a header before the first frame only, tracked by headerWritten_.
 */
#include "mp4/FrameConverters.h"

#include <algorithm>

#include "mp4/AvcAnnexB.h"
#include "mp4/HevcAnnexB.h"

bool BaseFrameConverter::convert(std::vector<uint8_t>* /*frame*/, AnalysisResult* /*result*/) {
  return true;
}

namespace media::mp4 {

bool AvcFrameToAnnexBConverter::convert(std::vector<uint8_t>* frame, AnalysisResult* result) {
  if (!frame || !config_) return false;
  if (!AVC::ConvertFrameToAnnexB(config_->lengthSize, frame)) return false;
  // The check runs before the parameter sets go in, so it sees only the frame's own units.
  const AnalysisResult analysis = AVC::AnalyzeAnnexB(frame->data(), frame->size());
  if (result) *result = analysis;
  if (analysis.isKeyFrame) AVC::InsertParamSetsAnnexB(*config_, frame);
  return true;
}

bool HEVCBitstreamConverter::convert(std::vector<uint8_t>* frame, AnalysisResult* result) {
  if (!frame || !config_) return false;
  // hvcC stores the length size minus one, so a stored 3 means 4-byte prefixes.
  if (!AVC::ConvertFrameToAnnexB(config_->lengthSizeMinusOne + 1, frame)) return false;
  const AnalysisResult analysis = HEVC::AnalyzeAnnexB(frame->data(), frame->size());
  if (result) *result = analysis;
  if (analysis.isKeyFrame) HEVC::InsertParamSetsAnnexB(*config_, frame);
  return true;
}

bool AACFrameConverter::convert(std::vector<uint8_t>* frame, AnalysisResult* /*result*/) {
  return frame && config_.ConvertEsdsToADTS(frame);
}

bool WavFrameConverter::convert(std::vector<uint8_t>* frame, AnalysisResult* /*result*/) {
  if (!frame) return true;
  // Samples are turned around before the header is inserted, so the header's little-endian fields
  // are never swapped.
  if (config_ && config_->bigEndian) toWavByteOrder(frame);
  if (headerWritten_) return true;
  insertWavHeader(frame);
  headerWritten_ = true;
  return true;
}

void WavFrameConverter::toWavByteOrder(std::vector<uint8_t>* frame) const {
  const size_t width = config_->bitsPerSample / 8;
  // 8-bit WAV is unsigned, and flipping the top bit maps -128 (0x80) to 0x00 and 0 to 0x80.
  if (config_->bitsPerSample == 8) {
    for (uint8_t& sample : *frame) sample ^= 0x80;  // signed to unsigned
    return;
  }
  // A width of 0 would never advance the loop below.
  if (width < 2) return;
  // Whole samples only: a chunk holds whole sample frames.
  for (size_t at = 0; at + width <= frame->size(); at += width)
    std::reverse(frame->begin() + static_cast<std::ptrdiff_t>(at),
                 frame->begin() + static_cast<std::ptrdiff_t>(at + width));
}

namespace {

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putText(std::vector<uint8_t>& out, const char* text) {
  for (; *text; ++text) out.push_back(static_cast<uint8_t>(*text));
}

}  // namespace

// RIFF/WAVE with one PCM "fmt " chunk (16 bytes) and a "data" chunk.
void WavFrameConverter::insertWavHeader(std::vector<uint8_t>* frame) const {
  const WavConfig config = config_ ? *config_ : WavConfig{};
  std::vector<uint8_t> header;
  header.reserve(kWavHeaderSize);
  putText(header, "RIFF");
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  putLe(header, 36u + config.dataSize, 4);
  putText(header, "WAVEfmt ");
  putLe(header, 16, 4);
  putLe(header, 1, 2);
  putLe(header, config.channels, 2);
  putLe(header, config.sampleRate, 4);
  // These are the byte rate and block align: 48000 Hz, 16 bits and 2 channels give 192000 bytes a
  // second and 4 bytes a frame.
  putLe(header, static_cast<uint32_t>(config.sampleRate * config.bitsPerSample * config.channels) / 8u, 4);
  putLe(header, static_cast<uint32_t>(config.bitsPerSample * config.channels / 8), 2);
  putLe(header, config.bitsPerSample, 2);
  putText(header, "data");
  putLe(header, config.dataSize, 4);
  frame->insert(frame->begin(), header.begin(), header.end());
}

}  // namespace media::mp4
