/*
 * Checks how the H.265 Annex B parser decodes the two-byte unit header, and the result codes it
 * returns on short and broken streams. Headers are built field by field, so each field's bit
 * position is tested behind both 3- and 4-byte start codes. As in the H.264 walk, a unit's size
 * excludes its start code.
 */
#include <gtest/gtest.h>

#include "H265Parser.h"
#include "support/ByteBuilder.h"

namespace media {
namespace {

using testing_support::ByteBuilder;
using testing_support::Hex;

// Two-byte NAL unit header (H.265 §7.3.1.2) fields for the table.
struct Header {
  int type;
  int layerId;
  int temporalIdPlus1;
};

// The layout is a forbidden bit of 0, a 6-bit nal_unit_type, a 6-bit nuh_layer_id and a 3-bit
// nuh_temporal_id_plus1, which fills exactly two bytes.
std::vector<uint8_t> HeaderBytes(const Header& h) {
  return ByteBuilder().bits(0, 1).bits(h.type, 6).bits(h.layerId, 6).bits(h.temporalIdPlus1, 3);
}

TEST(H265Parser, DecodesNalUnitHeaders) {
  const Header cases[] = {
      {32, 0, 1},   // VPS
      {19, 0, 1},   // IDR_W_RADL
      {1, 0, 3},    // TRAIL_R in a higher temporal layer
      {39, 5, 1},   // prefix SEI in layer 5
      {63, 63, 7},  // every field at its maximum
      {21, 0, 0},   // a temporal id plus 1 of 0 is not rejected
  };
  for (const Header& c : cases) {
    const std::vector<uint8_t> header = HeaderBytes(c);
    SCOPED_TRACE(Hex(header));
    // Both start-code lengths must yield the same unit. data points just past the code, and size 3
    // is the two header bytes plus the 0xAF payload byte.
    for (int startCode : {3, 4}) {
      ByteBuilder stream;
      stream.bytes(startCode == 4 ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1});
      stream.bytes(header).u8(0xAF);  // header, one payload byte
      H265Parser parser;
      parser.SetStream(stream.data().data(), static_cast<int64_t>(stream.size()));
      H265NALU nalu;
      ASSERT_EQ(parser.AdvanceToNextNALU(&nalu), H265Parser::kOk);
      EXPECT_EQ(nalu.nal_unit_type, c.type);
      EXPECT_EQ(nalu.nuh_layer_id, c.layerId);
      EXPECT_EQ(nalu.nuh_temporal_id_plus1, c.temporalIdPlus1);
      EXPECT_EQ(nalu.size, 3);
      EXPECT_EQ(nalu.data, stream.data().data() + startCode);
      EXPECT_EQ(parser.AdvanceToNextNALU(&nalu), H265Parser::kEOStream);
    }
  }
}

TEST(H265Parser, KnownStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<int> results;  // of each AdvanceToNextNALU call, the last being 3
    std::vector<int> types;    // of the units that decoded
  };
  // Results are compared as ints: 0 is a decoded unit, 1 a broken header and 3 the end. A unit
  // with a single header byte fails with 1, yet the walk goes on: in the fifth case the next unit,
  // 02 01, still decodes as type 1. Headers 26 01 and 40 01 give types 19 and 32.
  const Case cases[] = {
      {"VPS with 4-byte start code", {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x0C}, {0, 3}, {32}},
      {"IDR_W_RADL with 3-byte start code", {0x00, 0x00, 0x01, 0x26, 0x01, 0xAF}, {0, 3}, {19}},
      {"forbidden bit set", {0x00, 0x00, 0x01, 0x80, 0x01}, {1, 3}, {}},
      {"second header byte missing", {0x00, 0x00, 0x01, 0x26}, {1, 3}, {}},
      {"second header byte missing before the next unit",
       {0x00, 0x00, 0x01, 0x26, 0x00, 0x00, 0x01, 0x02, 0x01, 0xD0},
       {1, 0, 3},
       {1}},
      {"no start code", {0x40, 0x01, 0x0C, 0x01}, {3}, {}},
      {"start code at the very end", {0x00, 0x00, 0x01}, {3}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H265Parser parser;
    parser.SetStream(c.stream.data(), static_cast<int64_t>(c.stream.size()));
    std::vector<int> types;
    for (int expected : c.results) {
      H265NALU nalu;
      const int result = parser.AdvanceToNextNALU(&nalu);
      ASSERT_EQ(result, expected);
      if (result == H265Parser::kOk) types.push_back(nalu.nal_unit_type);
    }
    EXPECT_EQ(types, c.types);
  }
}

}  // namespace
}  // namespace media
