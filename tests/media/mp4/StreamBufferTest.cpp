/*
 * Tests StreamBuffer, a fixed-size window over a stream that is pulled through a reader callback.
 * The buffer is built from a window size, a start offset, the reader and the stream length.
 * fillBufferWithLength makes sure a given count of bytes is buffered, advanceBuffer consumes
 * bytes, forwardBuffer steps back, and reset restarts at an offset. FakeStream records every read,
 * so each test can check exactly which bytes were requested.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mp4/StreamBuffer.h"

namespace {

// A stream whose byte at offset i is i mod 251, read through a counting reader.
struct FakeStream {
  explicit FakeStream(uint64_t length) : length(length) {}

  // The lambda captures this, so the FakeStream must outlive any buffer using its reader. Near the
  // end it delivers fewer bytes than asked, and none at or past length.
  StreamBuffer::Reader reader() {
    return [this](uint64_t offset, uint8_t* dst, unsigned count) {
      ++reads;
      lastOffset = offset;
      lastCount = count;
      unsigned delivered = 0;
      while (delivered < count && offset + delivered < length) {
        // The pattern repeats every 251 bytes, which divides none of the window sizes used here
        // (for example, 4096 mod 251 is 80), so a window placed at the wrong offset shows up as a
        // wrong byte.
        dst[delivered] = static_cast<uint8_t>((offset + delivered) % 251);
        ++delivered;
      }
      bytesRead += delivered;
      return static_cast<int>(delivered);
    };
  }
  static uint8_t At(uint64_t offset) { return static_cast<uint8_t>(offset % 251); }

  uint64_t length;
  int reads = 0;
  uint64_t lastOffset = 0;
  unsigned lastCount = 0;
  uint64_t bytesRead = 0;
};

TEST(StreamBuffer, FirstFillReadsAFullWindowFromTheStartOffset) {
  FakeStream stream(100000);
  StreamBuffer buffer(1024, 500, stream.reader(), stream.length);
  EXPECT_EQ(buffer.bytesIntoBuffer(), 0);
  EXPECT_EQ(buffer.offsetInStream(), 500u);
  ASSERT_TRUE(buffer.fillBufferWithLength(5));
  EXPECT_EQ(stream.reads, 1);
  EXPECT_EQ(stream.lastOffset, 500u);
  EXPECT_EQ(stream.lastCount, 1024u);
  EXPECT_EQ(buffer.bytesIntoBuffer(), 1024);
  EXPECT_EQ(buffer.get()[0], FakeStream::At(500));
  EXPECT_FALSE(buffer.atEof());
  // Enough buffered: no further read.
  ASSERT_TRUE(buffer.fillBufferWithLength(1024));
  EXPECT_EQ(stream.reads, 1);
}

TEST(StreamBuffer, RefillKeepsTheUnreadTailAndReadsOnlyTheFreeSpace) {
  FakeStream stream(100000);
  StreamBuffer buffer(1000, 0, stream.reader(), stream.length);
  ASSERT_TRUE(buffer.fillBufferWithLength(1));
  // This leaves 3 unread bytes at stream offsets 997 to 999. The refill keeps them and reads the
  // 997 free bytes from offset 1000, the end of the previous window.
  buffer.advanceBuffer(997);
  EXPECT_EQ(buffer.bytesIntoBuffer(), 3);
  ASSERT_TRUE(buffer.fillBufferWithLength(5));
  EXPECT_EQ(stream.lastOffset, 1000u);
  EXPECT_EQ(stream.lastCount, 997u);
  EXPECT_EQ(buffer.bytesIntoBuffer(), 1000);
  EXPECT_EQ(buffer.offsetInStream(), 997u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer.get()[i], FakeStream::At(997 + i)) << i;
}

TEST(StreamBuffer, ShortStreamSetsTheEndAndDrains) {
  FakeStream stream(300);
  StreamBuffer buffer(1024, 0, stream.reader(), stream.length);
  ASSERT_TRUE(buffer.fillBufferWithLength(5));
  EXPECT_TRUE(buffer.atEof());
  EXPECT_EQ(buffer.bytesIntoBuffer(), 300);
  // This leaves 300 - 296 = 4 bytes, so asking for 5 fails and asking for 4 succeeds.
  buffer.advanceBuffer(296);
  EXPECT_FALSE(buffer.fillBufferWithLength(5));
  EXPECT_TRUE(buffer.fillBufferWithLength(4));
  EXPECT_EQ(buffer.get()[3], FakeStream::At(299));
  const int readsBefore = stream.reads;
  buffer.fillBuffer();
  EXPECT_EQ(stream.reads, readsBefore);  // nothing is read once the end was seen
}

TEST(StreamBuffer, AdvancingBeyondTheWindowSkipsWithoutReading) {
  FakeStream stream(1 << 20);
  StreamBuffer buffer(4096, 0, stream.reader(), stream.length);
  ASSERT_TRUE(buffer.fillBufferWithLength(4096));
  // Only 4096 bytes are buffered, so the other 4096 are skipped by moving the offset to 8192
  // rather than by reading them.
  buffer.advanceBuffer(2 * 4096);
  EXPECT_EQ(buffer.bytesIntoBuffer(), 0);
  EXPECT_EQ(buffer.offsetInStream(), 8192u);
  ASSERT_TRUE(buffer.fillBufferWithLength(5));
  EXPECT_EQ(stream.lastOffset, 8192u);
  EXPECT_EQ(stream.lastCount, 4096u);
  EXPECT_EQ(stream.bytesRead, 8192u);  // the skipped 4096 bytes were never read
  EXPECT_EQ(buffer.get()[0], FakeStream::At(8192));
}

TEST(StreamBuffer, ForwardAndResetRereadTheStream) {
  FakeStream stream(3000);
  StreamBuffer buffer(4096, 0, stream.reader(), stream.length);
  ASSERT_TRUE(buffer.fillBufferWithLength(100));
  ASSERT_TRUE(buffer.atEof());
  buffer.advanceBuffer(2000);
  // Back by 500 bytes: the window empties and is read again from 1500, even
  // though the end of the stream was already seen.
  buffer.forwardBuffer(500);
  EXPECT_EQ(buffer.offsetInStream(), 1500u);
  EXPECT_EQ(buffer.bytesIntoBuffer(), 0);
  ASSERT_TRUE(buffer.fillBufferWithLength(1500));
  EXPECT_EQ(buffer.get()[0], FakeStream::At(1500));
  // From offset 1500, a 3000-byte stream holds exactly 1500 more bytes.
  EXPECT_FALSE(buffer.fillBufferWithLength(1501));

  buffer.reset(10);
  EXPECT_FALSE(buffer.atEof());
  ASSERT_TRUE(buffer.fillBufferWithLength(2990));
  EXPECT_EQ(buffer.get()[0], FakeStream::At(10));
  buffer.forwardBuffer(1 << 20);  // further back than the start: clamps to 0
  EXPECT_EQ(buffer.offsetInStream(), 0u);
}

TEST(StreamBuffer, ReaderAnsweringOutOfRangeCountsIsContained) {
  // A reader that claims more than asked, then reports an error.
  int calls = 0;
  // The length passed is 0. The first read's claim of count + 100 is held to the 16-byte window.
  // The second read returns -1, which fails the fill, keeps the 8 unread bytes and marks the end.
  StreamBuffer buffer(
      16, 0,
      [&calls](uint64_t, uint8_t* dst, unsigned count) {
        if (++calls > 1) return -1;
        std::memset(dst, 0xAB, count);
        return static_cast<int>(count) + 100;
      },
      0);
  ASSERT_TRUE(buffer.fillBufferWithLength(16));
  EXPECT_EQ(buffer.bytesIntoBuffer(), 16);
  buffer.advanceBuffer(8);
  EXPECT_FALSE(buffer.fillBufferWithLength(9));
  EXPECT_EQ(buffer.bytesIntoBuffer(), 8);
  EXPECT_TRUE(buffer.atEof());
}

}  // namespace
