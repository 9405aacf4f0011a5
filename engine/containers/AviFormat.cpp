/*
 * Reads what an AVI repair needs from bytes already in memory. ParseHeader runs Walker over the
 * RIFF chunk tree, entering only "hdrl" and "strl" lists. It records, for the first two streams,
 * whether each is video and which codec it uses, plus the positions of "indx" chunks. IsKeyFrame
 * then uses that codec to look for an intra picture in the first kKeyFrameProbeBytes of a video
 * chunk, and IsDataChunkId filters chunk ids.
 */
#include "AviFormat.h"

#include <cctype>
#include <string>

namespace avi {

bool IsDataChunkId(const uint8_t* id) {
  static const char* const kIds[] = {"00dc", "00db", "01dc", "01db", "00pc", "00wb", "01pc", "01wb", "ix00", "00__"};
  for (const char* code : kIds)
    if (IsFourcc(id, code)) return true;
  return false;
}

namespace {

VideoCodec codecFromFourcc(const uint8_t* p) {
  std::string code;
  for (int i = 0; i < 4; ++i) code += static_cast<char>(std::toupper(p[i]));
  static const char* const kMpeg4[] = {"FMP4", "XVID", "DIVX", "DX50", "MP4V", "M4S2", "3IV2", "MP4S", "DIV6"};
  static const char* const kH264[] = {"H264", "X264", "AVC1", "DAVC", "VSSH"};
  for (const char* c : kMpeg4)
    if (code == c) return VideoCodec::kMpeg4Part2;
  for (const char* c : kH264)
    if (code == c) return VideoCodec::kH264;
  return VideoCodec::kOther;
}

struct Walker {
  const std::vector<uint8_t>& bytes;
  HeaderInfo info;
  // Counts the "strl" lists seen so far. A strh or strf belongs to stream streamCount - 1, and a
  // third or later stream is ignored.
  int streamCount = 0;

  // Walks the chunks of [begin, end); lists "hdrl" and "strl" are entered.
  void walk(size_t begin, size_t end, int depth) {
    size_t pos = begin;
    // Only hdrl and strl are ever entered, at depths 1 and 2 below the RIFF body, and the limit of
    // 4 bounds any nesting of lists inside them.
    while (pos + 8 <= end && depth < 4) {
      const uint8_t* chunk = bytes.data() + pos;
      const uint32_t size = ReadLe32(chunk + 4);
      // A chunk that claims more bytes than remain ends this list's walk. The subtraction cannot
      // underflow because pos + 8 <= end.
      if (size > end - pos - 8) return;
      // RIFF pads odd-sized chunks to an even length: a 5-byte chunk at 12 makes next 12 + 8 + 5 +
      // 1 = 26.
      const size_t next = pos + 8 + size + (size & 1);
      if (IsFourcc(chunk, "LIST") && size >= 4) {
        const bool streamList = IsFourcc(chunk + 8, "strl");
        if (streamList) ++streamCount;
        // Children start after the 12 bytes of id, size and list type, and stop at the list's own
        // end.
        if (streamList || IsFourcc(chunk + 8, "hdrl")) walk(pos + 12, pos + 8 + size, depth + 1);
      } else if (IsFourcc(chunk, "strh") && size >= 8 && streamCount >= 1 && streamCount <= 2) {
        info.streams[streamCount - 1].isVideo = IsFourcc(chunk + 8, "vids");
        if (info.streams[streamCount - 1].isVideo) info.streams[streamCount - 1].codec = codecFromFourcc(chunk + 12);
      } else if (IsFourcc(chunk, "strf") && size >= 20 && streamCount >= 1 && streamCount <= 2 &&
                 info.streams[streamCount - 1].isVideo) {
        // BITMAPINFOHEADER: biCompression at byte 16 names the codec better than the handler.
        const VideoCodec codec = codecFromFourcc(chunk + 8 + 16);
        if (codec != VideoCodec::kOther) info.streams[streamCount - 1].codec = codec;
      } else if (IsFourcc(chunk, "indx")) {
        info.superIndexes.push_back(pos);
      }
      if (next > end) return;
      pos = next;
    }
  }
};

// MPEG-4 Visual (ISO/IEC 14496-2 §6.2.5): vop_start_code 00 00 01 B6, then
// vop_coding_type in the next two bits, 0 for an intra VOP.
bool mpeg4Key(const uint8_t* data, size_t length) {
  // Keeping i + 4 < length keeps data[i + 4] inside the probe, and the first start code found
  // decides.
  for (size_t i = 0; i + 4 < length; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return (data[i + 4] >> 6) == 0;
  return false;
}

// H.264 Annex B (ITU-T H.264 §7.3.1): the first slice NAL unit decides; type 5
// is an IDR slice, type 1 a slice that needs earlier pictures.
bool h264Key(const uint8_t* data, size_t length) {
  for (size_t i = 0; i + 3 < length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    // The low five bits are the NAL type. Units such as parameter sets fall through, and a 4-byte
    // start code 00 00 00 01 is caught one byte in.
    const int type = data[i + 3] & 0x1f;
    if (type == 5) return true;
    if (type == 1) return false;
  }
  return false;
}

}  // namespace

HeaderInfo ParseHeader(const std::vector<uint8_t>& header) {
  Walker walker{header, {}};
  if (header.size() >= 12 && IsFourcc(header.data(), "RIFF") && IsFourcc(header.data() + 8, "AVI ")) {
    walker.walk(12, header.size(), 0);
    // RIFF, size and "AVI " take 12 bytes, and LIST, size and hdrl take 12 more. "avih" and its
    // size add 8, so the avih data starts at 32, and 52 bytes cover the field at 48.
    walker.info.standardMainHeader = header.size() >= 52 && IsFourcc(header.data() + 12, "LIST") &&
                                     IsFourcc(header.data() + 20, "hdrl") && IsFourcc(header.data() + 24, "avih");
  }
  return walker.info;
}

bool IsKeyFrame(VideoCodec codec, const uint8_t* data, size_t length) {
  if (length > kKeyFrameProbeBytes) length = kKeyFrameProbeBytes;
  switch (codec) {
    case VideoCodec::kMpeg4Part2:
      return mpeg4Key(data, length);
    case VideoCodec::kH264:
      return h264Key(data, length);
    case VideoCodec::kOther:
      break;
  }
  return true;
}

}  // namespace avi
