/*
 * Exercises the H.264 Annex B parser: the start-code search with and without protected ranges,
 * walking a byte stream unit by unit, Exp-Golomb reads from a unit's payload, the simple
 * slice-header parse, and the Ranges interval set that the protected search takes. Most tests are
 * tables of byte streams, each run through a fresh parser. SetStream must come before
 * AdvanceToNextNALU, and ReadUE and ReadSE read from the unit that the last successful advance
 * returned. Unit sizes never include the start code, and each unit's data must lie inside the
 * input buffer.
 */
#include <gtest/gtest.h>

#include "H264Parser.h"
#include "support/ByteBuilder.h"

namespace media {
namespace {

using testing_support::ByteBuilder;
using testing_support::Hex;

// FindStartCode gives the offset of the code's first byte and a size of 3 or 4. A 4-byte code
// takes exactly one extra zero in front of 00 00 01. So 00 00 00 00 01 gives offset 1 and size 4,
// and the first zero stays outside the code.
TEST(H264Parser, FindStartCode) {
  struct Case {
    std::vector<uint8_t> input;
    bool found;
    int64_t offset;
    int64_t startCodeSize;
  };
  // On a miss the size is 0 and the offset shows where the scan stopped. For the 5-byte buffer
  // that is 3, because the last two bytes alone cannot hold a code. A buffer of two bytes or fewer
  // reports offset 0.
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0x65}, true, 0, 3},
      {{0x00, 0x00, 0x00, 0x01, 0x67}, true, 0, 4},
      {{0xAA, 0x00, 0x00, 0x01}, true, 1, 3},              // ends the buffer
      {{0xAA, 0x00, 0x00, 0x00, 0x01}, true, 1, 4},        // 4-byte code ending the buffer
      {{0x00, 0x00, 0x00, 0x00, 0x01}, true, 1, 4},        // only one leading zero joins it
      {{0x01, 0x00, 0x01, 0x00, 0x00, 0x01}, true, 3, 3},  // 01s that are not start codes
      {{0x00, 0x00, 0x02, 0x00, 0x00}, false, 3, 0},       // nothing: last 2 bytes unexamined
      {{0x00, 0x01}, false, 0, 0},                         // too short to hold a start code
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.input));
    // The -1 sentinels show that both outputs are written on every call, whether a code is found
    // or not.
    int64_t offset = -1;
    int64_t size = -1;
    EXPECT_EQ(H264Parser::FindStartCode(c.input.data(), static_cast<int64_t>(c.input.size()), &offset, &size), c.found);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(size, c.startCodeSize);
  }
}

// A start code is skipped when a protected range covers the code itself or the unit header byte
// right after it.
TEST(H264Parser, FindStartCodeInClearRangesSkipsProtectedCodes) {
  const std::vector<uint8_t> data = {0x00, 0x00, 0x01, 0x65, 0xAA, 0x00, 0x00, 0x01, 0x41};
  int64_t offset = -1;
  int64_t size = -1;
  Ranges<const uint8_t*> protectedRanges;
  // Covers only the header byte of the first unit: that code is skipped.
  protectedRanges.Add(data.data() + 3, data.data() + 4);
  // The length 9 is the whole buffer. The first code is refused because its header byte at offset
  // 3 is protected, so the search lands on the second code, at offset 5.
  ASSERT_TRUE(H264Parser::FindStartCodeInClearRanges(data.data(), 9, protectedRanges, &offset, &size));
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(size, 3);
  // This range lies inside the second start code (bytes 5 to 7), so that code is refused as well.
  // No code is left, and the size comes back 0.
  protectedRanges.Add(data.data() + 6, data.data() + 7);
  EXPECT_FALSE(H264Parser::FindStartCodeInClearRanges(data.data(), 9, protectedRanges, &offset, &size));
  EXPECT_EQ(size, 0);
}

// The size counts the header byte plus the payload, never the start code.
struct NaluSummary {
  int64_t size;
  int nal_ref_idc;
  int nal_unit_type;
};

// Walks a stream; every unit must decode, then the walk must end with 3.
TEST(H264Parser, WalksNalUnits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<NaluSummary> expected;
  };
  // In the third case the delimiter unit is just 09 F0, of size 2, because the 00 before the next
  // 00 00 01 is counted with that 4-byte code. Bytes before the first code are dropped without
  // making a unit, and a code ending the buffer yields none. The header byte holds nal_ref_idc in
  // bits 1 to 2 and the type in the low 5 bits: 0x65 gives 3 and 5, 0x41 gives 2 and 1.
  const Case cases[] = {
      {"3-byte start code, IDR slice", {0x00, 0x00, 0x01, 0x65, 0x88, 0x84}, {{3, 3, 5}}},
      {"4-byte start code, SPS", {0x00, 0x00, 0x00, 0x01, 0x67, 0x42}, {{2, 3, 7}}},
      {"the zero before a 4-byte code belongs to the code",
       {0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x00, 0x01, 0x67, 0x42},
       {{2, 0, 9}, {2, 3, 7}}},
      {"leading garbage is skipped", {0xFF, 0x12, 0x00, 0x00, 0x01, 0x06, 0x05}, {{2, 0, 6}}},
      {"a start code ending the stream gives no unit", {0x00, 0x00, 0x01, 0x41, 0x9A, 0x00, 0x00, 0x01}, {{2, 2, 1}}},
      {"one-byte unit", {0x00, 0x00, 0x01, 0x0B}, {{1, 0, 11}}},
      {"no start code at all", {0x65, 0x88, 0x84, 0x00}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H264Parser parser;
    parser.SetStream(c.stream.data(), static_cast<int64_t>(c.stream.size()));
    for (const NaluSummary& want : c.expected) {
      H264NALU nalu;
      // ASSERT ends this case at the first failed advance, so one bad unit does not make every
      // later comparison fail too.
      ASSERT_EQ(parser.AdvanceToNextNALU(&nalu), H264Parser::kOk);
      EXPECT_EQ(nalu.size, want.size);
      EXPECT_EQ(nalu.nal_ref_idc, want.nal_ref_idc);
      EXPECT_EQ(nalu.nal_unit_type, want.nal_unit_type);
      EXPECT_GE(nalu.data, c.stream.data());
      EXPECT_LE(nalu.data + nalu.size, c.stream.data() + c.stream.size());
    }
    // The end check runs for every case. In the case with no start code, the very first advance
    // already reports kEOStream.
    H264NALU end;
    EXPECT_EQ(parser.AdvanceToNextNALU(&end), H264Parser::kEOStream);
    EXPECT_EQ(parser.AdvanceToNextNALU(&end), H264Parser::kEOStream);  // stays at the end
  }
}

TEST(H264Parser, ForbiddenBitIsInvalid) {
  // The first header byte is 0x80, which has the forbidden_zero_bit set. The second unit, 65 88,
  // is well formed.
  const uint8_t stream[] = {0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x01, 0x65, 0x88};
  H264Parser parser;
  parser.SetStream(stream, sizeof(stream));
  H264NALU nalu;
  // The step-by-step walk reports kInvalidStream for the broken unit but still moves past it.
  EXPECT_EQ(parser.AdvanceToNextNALU(&nalu), H264Parser::kInvalidStream);
  // The broken unit is passed: the walk can go on.
  ASSERT_EQ(parser.AdvanceToNextNALU(&nalu), H264Parser::kOk);
  EXPECT_EQ(nalu.nal_unit_type, 5);

  std::vector<H264NALU> nalus;
  // ParseNALUs is all or nothing: one invalid unit makes it return false and leaves the vector
  // empty, even though a valid unit follows.
  EXPECT_FALSE(H264Parser::ParseNALUs(stream, sizeof(stream), &nalus));
  EXPECT_TRUE(nalus.empty());
}

TEST(H264Parser, ParseNALUsCollectsEveryUnit) {
  // u32(1) writes the 4-byte code 00 00 00 01 and u24(1) the 3-byte code 00 00 01, so both kinds
  // meet in one stream. The SPS carries two payload bytes and so has size 3; every other unit has
  // size 2.
  const std::vector<uint8_t> stream = ByteBuilder()
                                          .u32(1)
                                          .u8(0x09)
                                          .u8(0xF0)  // access unit delimiter
                                          .u32(1)
                                          .u8(0x67)
                                          .bytes({0x42, 0x1E})  // SPS
                                          .u24(1)
                                          .u8(0x68)
                                          .u8(0xCE)  // PPS, 3-byte start code
                                          .u24(1)
                                          .u8(0x65)
                                          .u8(0x88);  // IDR slice
  std::vector<H264NALU> nalus;
  ASSERT_TRUE(H264Parser::ParseNALUs(stream.data(), static_cast<int64_t>(stream.size()), &nalus));
  ASSERT_EQ(nalus.size(), 4u);
  const int types[] = {9, 7, 8, 5};
  const int64_t sizes[] = {2, 3, 2, 2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(nalus[i].nal_unit_type, types[i]) << i;
    EXPECT_EQ(nalus[i].size, sizes[i]) << i;
  }
}

// ue(v)/se(v) read from a unit's payload after its header byte.
TEST(H264Parser, ExpGolomb) {
  struct Case {
    const char* bits;  // the payload, as a bit string
    bool isSigned;
    H264Parser::Result result;
    int value;
  };
  // For ue(v), n leading zeros, a 1 and then n suffix bits give 2^n - 1 + suffix. For example,
  // 00111 has n = 2 and suffix 3, so the value is 6. For se(v), an odd codeNum k maps to (k+1)/2
  // and an even one to -k/2: 011 is k = 2, giving -1, and 00101 is k = 4, giving -2. Thirty-two
  // leading zeros, or 31 with a non-zero suffix, go past 2^31 - 1 and are refused.
  const Case cases[] = {
      {"1", false, H264Parser::kOk, 0},
      {"010", false, H264Parser::kOk, 1},
      {"011", false, H264Parser::kOk, 2},
      {"00111", false, H264Parser::kOk, 6},
      {"0001000", false, H264Parser::kOk, 7},
      {"010", true, H264Parser::kOk, 1},
      {"011", true, H264Parser::kOk, -1},
      {"00100", true, H264Parser::kOk, 2},
      {"00101", true, H264Parser::kOk, -2},
      {"1", true, H264Parser::kOk, 0},
      // 31 zeros, a 1 and 31 zero bits: the largest value, 2^31 - 1.
      {"0000000000000000000000000000000"
       "1"
       "0000000000000000000000000000000",
       false, H264Parser::kOk, 0x7fffffff},
      // 31 zeros and a non-zero suffix would not fit.
      {"0000000000000000000000000000000"
       "1"
       "0000000000000000000000000000001",
       false, H264Parser::kInvalidStream, 0},
      {"00000000000000000000000000000000", false, H264Parser::kInvalidStream, 0},  // 32 zeros
      {"00000000000000000000000000000000"
       "1"
       "00000000000000000000000000000000",
       false, H264Parser::kInvalidStream, 0},
      {"00000001", false, H264Parser::kInvalidStream, 0},  // 7 suffix bits missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ByteBuilder rbsp;
    // Each '1' character adds a 1 bit; any other character adds a 0 bit.
    for (const char* p = c.bits; *p; ++p) rbsp.bits(*p == '1', 1);
    ByteBuilder payload;
    // EscapeRbsp adds emulation prevention bytes, so the long zero runs cannot read as a start
    // code inside the payload. The header byte 0x01 is nal_ref_idc 0 with type 1.
    payload.u24(1).u8(0x01).bytes(testing_support::EscapeRbsp(rbsp));  // start code, non-IDR slice header, payload
    // The cases are whole bytes or end where padding zeros cannot change the result.
    H264Parser parser;
    parser.SetStream(payload.data().data(), static_cast<int64_t>(payload.size()));
    H264NALU nalu;
    ASSERT_EQ(parser.AdvanceToNextNALU(&nalu), H264Parser::kOk);
    // The value is compared only when kOk is expected, so whatever a failed read leaves behind is
    // never checked.
    int value = 12345;
    const H264Parser::Result result = c.isSigned ? parser.ReadSE(&value) : parser.ReadUE(&value);
    EXPECT_EQ(result, c.result);
    if (c.result == H264Parser::kOk) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(H264Parser, SliceHeaderSimple) {
  struct Case {
    int nalUnitType;
    uint32_t firstMb;
    uint32_t sliceType;
    H264Parser::Result result;
    bool (H264SliceHeader::*predicate)() const;
  };
  // slice_type values 5 to 9 name the same kinds as 0 to 4 (7 and 2 are both I, 8 is SP, 9 is SI).
  // The value 10 is out of range and must give kInvalidStream.
  const Case cases[] = {
      {5, 0, 7, H264Parser::kOk, &H264SliceHeader::IsISlice},  {5, 0, 2, H264Parser::kOk, &H264SliceHeader::IsISlice},
      {1, 40, 5, H264Parser::kOk, &H264SliceHeader::IsPSlice}, {1, 0, 1, H264Parser::kOk, &H264SliceHeader::IsBSlice},
      {1, 0, 8, H264Parser::kOk, &H264SliceHeader::IsSPSlice}, {1, 0, 9, H264Parser::kOk, &H264SliceHeader::IsSISlice},
      {1, 0, 10, H264Parser::kInvalidStream, nullptr},  // slice_type is 0 to 9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("slice_type " + std::to_string(c.sliceType));
    // Slice data after the NAL header byte: first_mb_in_slice, slice_type, pic_parameter_set_id.
    const std::vector<uint8_t> sliceData = ByteBuilder().ue(c.firstMb).ue(c.sliceType).ue(0).bits(1, 1).align();
    H264NALU nalu;
    nalu.nal_unit_type = c.nalUnitType;
    nalu.nal_ref_idc = 3;
    // nalu.data points one byte before the slice data, where a header byte would stand. The header
    // fields come from the stream passed to SetStream. The test checks only that nalu.size is
    // copied into header.nalu_size.
    nalu.data = sliceData.data() - 1;
    nalu.size = static_cast<int64_t>(sliceData.size()) + 1;
    H264Parser parser;
    parser.SetStream(sliceData.data(), static_cast<int64_t>(sliceData.size()));
    H264SliceHeader header;
    ASSERT_EQ(parser.ParseSliceHeaderSimple(nalu, &header), c.result);
    if (c.result != H264Parser::kOk) continue;
    // idr_pic_flag follows from nal_unit_type 5. nal_ref_idc is copied from the unit, not read
    // from the slice bits.
    EXPECT_EQ(header.idr_pic_flag, c.nalUnitType == 5);
    EXPECT_EQ(header.nal_ref_idc, 3);
    EXPECT_EQ(header.first_mb_in_slice, static_cast<int>(c.firstMb));
    EXPECT_EQ(header.slice_type, static_cast<int>(c.sliceType));
    EXPECT_TRUE((header.*c.predicate)());
    EXPECT_EQ(header.nalu_size, nalu.size);
  }
}

TEST(H264Parser, SliceHeaderNeedsAStreamAndBothFields) {
  H264Parser parser;
  H264NALU nalu;
  H264SliceHeader header;
  // With no stream set, the parse returns kEOStream.
  EXPECT_EQ(parser.ParseSliceHeaderSimple(nalu, &header), H264Parser::kEOStream);
  // 0x80 is ue 0 followed by seven zero bits, so the search for slice_type's terminating 1 runs
  // off the end.
  const uint8_t onlyFirstMb[] = {0x80};  // ue 0, then nothing
  parser.SetStream(onlyFirstMb, 1);
  EXPECT_EQ(parser.ParseSliceHeaderSimple(nalu, &header), H264Parser::kInvalidStream);
}

// Add returns the number of intervals after merging. Intervals are half-open: [10,20) and [20,25)
// touch and merge. [24,31) then joins [10,25) with [30,40) to make [10,40), and [-5,100) swallows
// everything into one. An empty interval such as [10,10) adds nothing.
TEST(Ranges, AddMergesOverlappingAndTouchingIntervals) {
  Ranges<int> ranges;
  EXPECT_EQ(ranges.Add(10, 10), 0u);  // empty: ignored
  EXPECT_EQ(ranges.Add(10, 20), 1u);
  EXPECT_EQ(ranges.Add(30, 40), 2u);
  EXPECT_EQ(ranges.Add(0, 5), 3u);
  EXPECT_EQ(ranges.Add(20, 25), 3u);  // touches [10, 20)
  EXPECT_EQ(ranges.Add(24, 31), 2u);  // bridges to [30, 40)
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges.start(0), 0);
  EXPECT_EQ(ranges.end(0), 5);
  EXPECT_EQ(ranges.start(1), 10);
  EXPECT_EQ(ranges.end(1), 40);
  EXPECT_EQ(ranges.Add(-5, 100), 1u);
}

TEST(Ranges, IntersectionWith) {
  Ranges<int> a;
  a.Add(0, 10);
  a.Add(20, 30);
  Ranges<int> b;
  b.Add(5, 25);
  b.Add(28, 50);
  // Each overlap is kept as its own interval. [0,10) with [5,25) gives [5,10); [20,30) with [5,25)
  // gives [20,25); [20,30) with [28,50) gives [28,30).
  const Ranges<int> both = a.IntersectionWith(b);
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both.start(0), 5);
  EXPECT_EQ(both.end(0), 10);
  EXPECT_EQ(both.start(1), 20);
  EXPECT_EQ(both.end(1), 25);
  EXPECT_EQ(both.start(2), 28);
  EXPECT_EQ(both.end(2), 30);
  EXPECT_TRUE(a.IntersectionWith(Ranges<int>()).empty());
}

}  // namespace
}  // namespace media
