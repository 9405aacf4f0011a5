#include <gtest/gtest.h>

#include "H264BitReader.h"
#include "support/ByteBuilder.h"

namespace media {
namespace {

using testing_support::Hex;

TEST(H264BitReader, RefusesAnEmptyBuffer) {
  H264BitReader reader;
  const uint8_t byte = 0;
  EXPECT_FALSE(reader.Initialize(&byte, 0));
  EXPECT_FALSE(reader.Initialize(nullptr, 4));
}

// Reads fields of the given widths and compares them; the emulation
// prevention count is checked once the reads are done.
TEST(H264BitReader, RemovesEmulationPreventionBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    std::vector<int> widths;
    std::vector<int> expected;  // one value per width; a missing one means the read fails
    int64_t emulationBytes;
  };
  const Case cases[] = {
      {"00 00 03 01: the 03 is dropped", {0x00, 0x00, 0x03, 0x01}, {24}, {0x000001}, 1},
      {"00 00 03 03 01: the second 03 is data", {0x00, 0x00, 0x03, 0x03, 0x01}, {24, 8}, {0x000003, 0x01}, 1},
      {"03 at the start is data", {0x03, 0x00}, {8, 8}, {0x03, 0x00}, 0},
      {"00 03 is data (one zero)", {0x00, 0x03}, {16}, {0x0003}, 0},
      {"two escapes in a row", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {16, 16, 8}, {0x0000, 0x0000, 0x02}, 2},
      {"00 00 03 as the last bytes: the load of the 03 fails", {0x00, 0x00, 0x03}, {16, 1}, {0x0000}, 1},
      {"fields across byte borders", {0xA5, 0x0F, 0xF0}, {3, 7, 14}, {0x5, 0x14, 0x0FF0}, 0},
      {"31-bit field", {0xFF, 0xFF, 0xFF, 0xFE}, {31, 1}, {0x7FFFFFFF, 0}, 0},
      {"reading past the end fails", {0xAB}, {4, 5}, {0xA}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H264BitReader reader;
    ASSERT_TRUE(reader.Initialize(c.input.data(), static_cast<int64_t>(c.input.size())));
    for (size_t i = 0; i < c.widths.size(); ++i) {
      int value = -1;
      const bool ok = reader.ReadBits(c.widths[i], &value);
      if (i < c.expected.size()) {
        ASSERT_TRUE(ok) << "field " << i;
        EXPECT_EQ(value, c.expected[i]) << "field " << i;
      } else {
        EXPECT_FALSE(ok) << "field " << i << " of " << Hex(c.input);
      }
    }
    EXPECT_EQ(reader.NumEmulationPreventionBytesRead(), c.emulationBytes);
  }
}

TEST(H264BitReader, RejectsWidthsOutsideZeroTo31) {
  const uint8_t data[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  H264BitReader reader;
  ASSERT_TRUE(reader.Initialize(data, sizeof(data)));
  int value = 7;
  EXPECT_FALSE(reader.ReadBits(32, &value));
  EXPECT_FALSE(reader.ReadBits(-1, &value));
  EXPECT_TRUE(reader.ReadBits(0, &value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(reader.NumBitsLeft(), 40);
}

TEST(H264BitReader, HasMoreRBSPData) {
  struct Case {
    std::vector<uint8_t> input;
    int bitsToSkip;
    bool expected;
  };
  const Case cases[] = {
      {{0x80}, 0, false},              // rbsp_stop_one_bit only
      {{0x80, 0x00, 0x00}, 0, false},  // stop bit and trailing zero bytes
      {{0x80, 0x01}, 0, true},         // data after the first byte
      {{0xC0}, 0, true},               // a data bit before the stop bit
      {{0xC0}, 1, false},              // that data bit consumed
      {{0xA5, 0x80}, 8, false},        // byte-aligned stop bit in the next byte
      {{0x01}, 7, false},              // stop bit is the last bit
      {{0x01}, 8, false},              // nothing left at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.input) + " after " + std::to_string(c.bitsToSkip) + " bits");
    H264BitReader reader;
    ASSERT_TRUE(reader.Initialize(c.input.data(), static_cast<int64_t>(c.input.size())));
    int unused = 0;
    ASSERT_TRUE(reader.ReadBits(c.bitsToSkip, &unused));
    EXPECT_EQ(reader.HasMoreRBSPData(), c.expected);
  }
}

}  // namespace
}  // namespace media
