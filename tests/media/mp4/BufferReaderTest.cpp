/*
 * Checks BufferReader, a big-endian cursor over a byte buffer. It covers every width of read,
 * whether signed, unsigned or widened, and how failures behave. A read or skip that does not fit
 * leaves both the position and the output untouched. Skips and byte runs above the signed 32-bit
 * limit are refused, and so are counts that would wrap the bounds check.
 */
#include <gtest/gtest.h>

#include "mp4/BufferReader.h"
#include "support/ByteBuilder.h"

namespace {

TEST(BufferReader, ReadsBigEndianValues) {
  // 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 4 = 37 bytes, read back in this order.
  const std::vector<uint8_t> data = testing_support::ByteBuilder()
                                        .u8(0x9A)                 // Read1
                                        .u16(0x1234)              // Read2
                                        .u16(0xFFFE)              // Read2s: -2
                                        .u32(0xDEADBEEF)          // Read4
                                        .u32(0x80000000)          // Read4s: INT32_MIN
                                        .u64(0x0123456789ABCDEF)  // Read8
                                        .u64(0xFFFFFFFFFFFFFFFF)  // Read8s: -1
                                        .u32(0xFFFFFFFE)          // Read4Into8
                                        .u32(0xFFFFFFFE);         // Read4sInto8s: -2
  BufferReader reader(data.data(), data.size());
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  int16_t s16 = 0;
  uint32_t u32 = 0;
  int32_t s32 = 0;
  uint64_t u64 = 0;
  int64_t s64 = 0;
  ASSERT_TRUE(reader.Read1(&u8));
  EXPECT_EQ(u8, 0x9A);
  ASSERT_TRUE(reader.Read2(&u16));
  EXPECT_EQ(u16, 0x1234);
  ASSERT_TRUE(reader.Read2s(&s16));
  EXPECT_EQ(s16, -2);
  ASSERT_TRUE(reader.Read4(&u32));
  EXPECT_EQ(u32, 0xDEADBEEFu);
  ASSERT_TRUE(reader.Read4s(&s32));
  EXPECT_EQ(s32, INT32_MIN);
  ASSERT_TRUE(reader.Read8(&u64));
  EXPECT_EQ(u64, 0x0123456789ABCDEFu);
  ASSERT_TRUE(reader.Read8s(&s64));
  EXPECT_EQ(s64, -1);
  // Read4Into8 zero-extends 0xFFFFFFFE, while Read4sInto8s sign-extends the same bytes to -2.
  ASSERT_TRUE(reader.Read4Into8(&u64));
  EXPECT_EQ(u64, 0xFFFFFFFEu);
  ASSERT_TRUE(reader.Read4sInto8s(&s64));
  EXPECT_EQ(s64, -2);
  EXPECT_EQ(reader.pos(), data.size());
  EXPECT_FALSE(reader.Read1(&u8));
}

TEST(BufferReader, ShortReadsFailWithoutMoving) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  BufferReader reader(data, sizeof(data));
  ASSERT_TRUE(reader.SkipBytes(2));
  uint32_t u32 = 77;
  uint64_t u64 = 77;
  int64_t s64 = 77;
  // After the 2-byte skip, 3 bytes remain, so the 4-byte and 8-byte reads fail, and the 77s and
  // position 2 survive.
  EXPECT_FALSE(reader.Read4(&u32));
  EXPECT_FALSE(reader.Read4Into8(&u64));
  EXPECT_FALSE(reader.Read8s(&s64));
  EXPECT_EQ(u32, 77u);
  EXPECT_EQ(u64, 77u);
  EXPECT_EQ(reader.pos(), 2u);
  std::vector<uint8_t> vec = {9};
  EXPECT_FALSE(reader.ReadVec(&vec, 4));
  EXPECT_EQ(vec, std::vector<uint8_t>{9});
  EXPECT_FALSE(reader.SkipBytes(4));
  EXPECT_EQ(reader.pos(), 2u);
  // A run of exactly the 3 remaining bytes succeeds.
  ASSERT_TRUE(reader.ReadVec(&vec, 3));
  EXPECT_EQ(vec, (std::vector<uint8_t>{3, 4, 5}));
}

TEST(BufferReader, ByteRuns) {
  std::vector<uint8_t> big(16);
  BufferReader reader(big.data(), big.size());
  std::vector<uint8_t> vec = {1, 2};
  ASSERT_TRUE(reader.ReadVec(&vec, 0));  // a count of 0 empties the vector
  EXPECT_TRUE(vec.empty());
  // Counts above the largest signed 32-bit value are refused outright.
  BufferReader huge(big.data(), uint64_t{1} << 40);
  EXPECT_FALSE(huge.SkipBytes(2147483648u));
  EXPECT_FALSE(huge.ReadVec(&vec, uint64_t{1} << 33));
  EXPECT_EQ(huge.pos(), 0u);
  // Huge counts must not wrap around the bounds check.
  EXPECT_FALSE(reader.SkipBytes(UINT64_MAX));
  // Skipping to exactly the end succeeds, and so does a skip of zero there.
  ASSERT_TRUE(reader.SkipBytes(16));
  EXPECT_FALSE(reader.SkipBytes(1));
  EXPECT_TRUE(reader.SkipBytes(0));
}

}  // namespace
