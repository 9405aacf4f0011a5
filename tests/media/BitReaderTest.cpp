/*
 * Tests media::BitReader, which reads fields most-significant bit first from a byte buffer. It
 * refuses widths larger than the output type or than the bits left, and a refused read consumes
 * nothing. Skips, peeks that consume nothing, and whole-byte string reads are checked as well. A
 * randomized test with a fixed seed compares reads and skips against a bit-by-bit reference.
 */
#include <gtest/gtest.h>

#include <random>

#include "BitReader.h"

namespace media {
namespace {

TEST(BitReader, ReadsTwelveBitsThenRunsOut) {
  // 0x12 0x34 is 0001 0010 0011 0100. The first 12 bits give 0x123 and leave 4 bits, too few for
  // an 8-bit read.
  const uint8_t data[] = {0x12, 0x34};
  BitReader reader(data, sizeof(data));
  uint16_t value = 0;
  ASSERT_TRUE(reader.ReadBits(12, &value));
  EXPECT_EQ(value, 0x123);
  EXPECT_EQ(reader.bits_read(), 12);
  EXPECT_EQ(reader.bits_available(), 4);
  uint8_t more = 0;
  EXPECT_FALSE(reader.ReadBits(8, &more));
}

TEST(BitReader, RefusesWidthsBeyondTheOutputType) {
  // Only the first byte is 0xFF, the rest zero. Each refused read leaves the position at 0, so the
  // 1-bit read gets that first 1 bit and bits_read is 1.
  const uint8_t data[16] = {0xFF};
  BitReader reader(data, sizeof(data));
  uint8_t u8 = 0;
  int16_t s16 = 0;
  bool flag = false;
  EXPECT_FALSE(reader.ReadBits(9, &u8));
  EXPECT_FALSE(reader.ReadBits(17, &s16));
  EXPECT_FALSE(reader.ReadBits(2, &flag));
  EXPECT_TRUE(reader.ReadBits(1, &flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(reader.bits_read(), 1);
}

// Random field widths from 0 to 64 over a random buffer, compared with a
// bit-by-bit reference, cover the hand-over between the two registers.
TEST(BitReader, MatchesABitByBitReferenceAcrossRegisters) {
  std::mt19937 random(7);
  // 203 bytes is 1624 bits. Since 203 mod 8 is 3, the end falls partway into an 8-byte word.
  std::vector<uint8_t> data(203);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  auto referenceBits = [&](int64_t from, int count) {
    uint64_t v = 0;
    // Bit n is bit 7 - n % 8 of byte n / 8, taken highest first, one bit at a time.
    for (int i = 0; i < count; ++i) v = (v << 1) | ((data[(from + i) / 8] >> (7 - (from + i) % 8)) & 1);
    return v;
  };

  for (int round = 0; round < 50; ++round) {
    BitReader reader(data.data(), static_cast<int>(data.size()));
    int64_t position = 0;
    while (true) {
      // Widths run from 0 to 64 inclusive. About one step in five is instead a skip of 0 to 149
      // bits.
      const int width = static_cast<int>(random() % 65);
      const bool skip = random() % 5 == 0;
      const int64_t left = static_cast<int64_t>(data.size()) * 8 - position;
      if (skip) {
        const int64_t amount = random() % 150;
        // A skip, like a read, must succeed exactly when it fits in the bits left. The first
        // refusal ends the round.
        ASSERT_EQ(reader.SkipBits(amount), amount <= left) << "skip " << amount << " at " << position;
        if (amount > left) break;
        position += amount;
      } else {
        uint64_t value = 0;
        const bool ok = reader.ReadBits(width, &value);
        ASSERT_EQ(ok, width <= left) << "width " << width << " at " << position;
        if (!ok) break;
        ASSERT_EQ(value, referenceBits(position, width)) << "width " << width << " at " << position;
        position += width;
      }
      ASSERT_EQ(reader.bits_read(), position);
    }
  }
}

TEST(BitReader, SkipsLongRunsThroughTheProvider) {
  std::vector<uint8_t> data(1000, 0x00);
  // 0xA0 is 1010 0000 at byte 900, which starts at bit 7200. After skipping 3 and then 7197 bits,
  // a 3-bit read gives 101, which is 5.
  data[900] = 0xA0;
  BitReader reader(data.data(), static_cast<int>(data.size()));
  ASSERT_TRUE(reader.SkipBits(3));
  ASSERT_TRUE(reader.SkipBits(900 * 8 - 3));
  EXPECT_EQ(reader.bits_read(), 7200);
  uint8_t value = 0;
  ASSERT_TRUE(reader.ReadBits(3, &value));
  EXPECT_EQ(value, 5);
  // After 7203 bits, 797 remain, so a 798-bit skip must fail.
  EXPECT_FALSE(reader.SkipBits(1000 * 8 - 7203 + 1));  // one bit further than the data
}

TEST(BitReader, PeeksWithoutConsuming) {
  const uint8_t data[] = {0xDE, 0xAD};
  BitReader reader(data, sizeof(data));
  uint64_t reg = 0;
  int nbits = 0;
  // A 12-bit peek on 2 bytes loads all 16 bits into the top of the register (reg >> 48 is 0xDEAD)
  // and consumes nothing. A 17-bit peek fails but still reports 16 bits available.
  ASSERT_TRUE(reader.PeekBitsMsbAligned(12, &reg, &nbits));
  EXPECT_EQ(nbits, 16);
  EXPECT_EQ(reg >> 48, 0xDEADu);
  EXPECT_EQ(reader.bits_read(), 0);
  EXPECT_FALSE(reader.PeekBitsMsbAligned(17, &reg, &nbits));
  EXPECT_EQ(nbits, 16);
  uint16_t value = 0;
  ASSERT_TRUE(reader.ReadBits(16, &value));
  EXPECT_EQ(value, 0xDEAD);
}

TEST(BitReader, ReadString) {
  const uint8_t data[] = {0x61, 0x00, 0x62};
  BitReader reader(data, sizeof(data));
  std::string text;
  // 12 bits is not whole bytes and is refused. 24 bits yields 3 bytes with the zero byte kept
  // inside the string, after which no bits are left for an 8-bit read.
  EXPECT_FALSE(reader.ReadString(12, &text));  // not whole bytes
  ASSERT_TRUE(reader.ReadString(24, &text));
  EXPECT_EQ(text, std::string("a\0b", 3));
  EXPECT_FALSE(reader.ReadString(8, &text));
}

}  // namespace
}  // namespace media
