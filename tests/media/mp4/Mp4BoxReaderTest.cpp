/*
 * Tests the MP4 box reader through its C-style mp4ff_* calls by feeding it files that live only in
 * memory. MemoryFile answers the reader's read and seek callbacks from a real byte buffer, from
 * segments placed at far offsets, and from a virtual stretch of one repeated byte, and it counts
 * how many bytes were served. Opened builds the callbacks after the file sits in its own member,
 * opens the reader over them and closes it on destruction. Most tests build boxes with the support
 * helpers and check track types, decoder configurations and sample tables, or check that hostile
 * sizes, counts and nesting are bounded. The last test checks files encoded by ffmpeg against the
 * packets ffprobe reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "mp4/Mp4BoxReader.h"
#include "mp4/Mp4Inspector.h"
#include "support/ByteBuilder.h"
#include "support/Mp4Boxes.h"
#include "support/PacketProbe.h"
#include "support/TestSupport.h"

using namespace media::mp4;
using testing_support::ByteBuilder;
using namespace testing_support::mp4boxes;

namespace {

using Bytes = std::vector<uint8_t>;

// An in-memory file: the built bytes, then optionally a stretch that exists
// only virtually (every byte `filler`) up to virtualSize, and segments placed
// at far offsets (a sample above 4 GiB without a 4 GiB buffer).
struct MemoryFile {
  // A virtualEnd of 0 adds no virtual stretch, so size() is then just the real bytes.
  explicit MemoryFile(Bytes bytes, uint64_t virtualEnd = 0, uint8_t fill = 0)
      : data(std::move(bytes)), virtualSize(virtualEnd), filler(fill) {}

  Bytes data;
  uint64_t virtualSize = 0;
  uint8_t filler = 0;
  // Keyed by absolute start offset; a segment overrides whatever the real or virtual bytes would
  // give at the same place.
  std::map<uint64_t, Bytes> segments;
  uint64_t position = 0;
  // Running total over every read call, so a test can prove the reader skipped a payload it
  // refused.
  uint64_t bytesRead = 0;

  // The file ends at whichever is further, the real bytes or the virtual end; segments past both
  // still answer reads, but are not counted in the size.
  uint64_t size() const { return std::max<uint64_t>(data.size(), virtualSize); }

  // Serves a read run by run, in the order segment, then real data, then filler, and returns fewer
  // bytes than asked once nothing lies at the position. For example, with 100 real bytes, a 5-byte
  // segment at 150 and a virtual end of 200, reading 100 bytes from 90 gives 10 real bytes, 50
  // filler bytes (stopped at 150), the 5 segment bytes, then 35 filler bytes.
  uint32_t read(uint8_t* out, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
      const uint32_t want = length - done;
      uint64_t run = 0;
      // The first segment starting after the position bounds the real and filler runs, so those
      // runs never cover a segment's bytes.
      auto next = segments.upper_bound(position);
      const uint64_t nextStart = next == segments.end() ? UINT64_MAX : next->first;
      // prev(next) starts at or before the position, so the unsigned difference cannot wrap, and
      // being below the segment's length means the position is inside it.
      if (next != segments.begin() && position - std::prev(next)->first < std::prev(next)->second.size()) {
        const auto& [start, bytes] = *std::prev(next);
        run = std::min<uint64_t>(want, bytes.size() - (position - start));
        std::memcpy(out + done, bytes.data() + (position - start), run);
      } else if (position < data.size()) {
        run = std::min<uint64_t>({want, data.size() - position, nextStart - position});
        std::memcpy(out + done, data.data() + position, run);
      } else if (position < virtualSize) {
        run = std::min<uint64_t>({want, virtualSize - position, nextStart - position});
        std::memset(out + done, filler, run);
      } else {
        // Past every source, so the read ends short and the caller sees how much it got.
        break;
      }
      done += uint32_t(run);
      position += run;
    }
    bytesRead += done;
    return done;
  }

  Mp4BoxCallbacks callbacks() {
    Mp4BoxCallbacks c;
    c.read = [](void* self, void* buffer, uint32_t length) {
      return static_cast<MemoryFile*>(self)->read(static_cast<uint8_t*>(buffer), length);
    };
    // Any position is accepted, even past the end; a later read there simply returns 0 bytes.
    c.seek = [](void* self, uint64_t position) -> uint32_t {
      static_cast<MemoryFile*>(self)->position = position;
      return 0;
    };
    // userData points at this object, so the object must not move while a reader uses these
    // callbacks.
    c.userData = this;
    return c;
  }
};

struct Opened {
  MemoryFile file;
  Mp4BoxCallbacks callbacks;
  Mp4BoxReader* reader = nullptr;
  // The callbacks are taken from the member after the move, so userData points at the file the
  // reader actually reads, not at the moved-from argument.
  explicit Opened(MemoryFile f) : file(std::move(f)) {
    callbacks = file.callbacks();
    reader = mp4ff_open_read(&callbacks);
  }
  explicit Opened(const Bytes& bytes) : Opened(MemoryFile(bytes)) {}
  ~Opened() { mp4ff_close(reader); }
};

// The three inputs are no bytes, a RIFF header and 3 stray bytes. Each must still give a reader,
// with no tracks and type 0 for a track that is not there.
TEST(Mp4BoxReader, EmptyAndForeignFilesOpenWithoutTracks) {
  for (const Bytes& bytes : {Bytes{}, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, Bytes(3, 0x42)}) {
    Opened opened(bytes);
    ASSERT_NE(opened.reader, nullptr);
    EXPECT_EQ(mp4ff_total_tracks(opened.reader), 0);
    EXPECT_EQ(mp4ff_get_track_type(opened.reader, 0), 0);
  }
}

// Both hvc1 and hev1 map to the same video code. The configuration box's bytes come back as
// stored, whatever they hold, so kAvcC also stands in as the hvcC payload.
TEST(Mp4BoxReader, VisualEntriesGiveSizeAndDecoderConfiguration) {
  const struct {
    const char* name;
    Bytes entry;
    uint8_t code;
  } cases[] = {
      {"avc1", VisualEntry("avc1", "avcC", kAvcC, 1920, 1080), kBoxAvc1},
      {"hvc1", VisualEntry("hvc1", "hvcC", kAvcC, 3840, 2160), kBoxHvc1},
      {"hev1", VisualEntry("hev1", "hvcC", kAvcC, 640, 480), kBoxHvc1},
  };
  for (const auto& c : cases) {
    Opened opened(File(Track(Mdhd0(90000, 90000), Stsd(c.entry))));
    ASSERT_EQ(mp4ff_total_tracks(opened.reader), 1) << c.name;
    EXPECT_EQ(mp4ff_get_track_type(opened.reader, 0), kTrackVideo) << c.name;
    EXPECT_EQ(mp4ff_get_video_atom_type(opened.reader, 0), c.code) << c.name;
    Bytes config;
    EXPECT_EQ(mp4ff_get_decoder_config(opened.reader, 0, &config), 0);
    EXPECT_EQ(config, kAvcC) << c.name;
  }
  Opened avc(File(Track(Mdhd0(90000, 90000), Stsd(VisualEntry("avc1", "avcC", kAvcC, 1920, 1080)))));
  EXPECT_EQ(mp4ff_get_video_width(avc.reader, 0), 1920);
  EXPECT_EQ(mp4ff_get_video_height(avc.reader, 0), 1080);
  // An hvcC inside avc1 is not its configuration.
  Opened mixed(File(Track(Mdhd0(1, 1), Stsd(VisualEntry("avc1", "hvcC", kAvcC, 8, 8)))));
  // Pre-filled with one byte to show that the call empties the output rather than leaving stale
  // bytes when no matching configuration exists.
  Bytes config = {1};
  EXPECT_EQ(mp4ff_get_decoder_config(mixed.reader, 0, &config), 0);
  EXPECT_TRUE(config.empty());
  // Asking about a track that does not exist gives 1, unlike the 0 for a track without a matching
  // configuration.
  EXPECT_EQ(mp4ff_get_decoder_config(mixed.reader, 1, &config), 1);
}

TEST(Mp4BoxReader, SoundEntriesFindEsdsWhateverTheirVersion) {
  const Bytes asc = {0x11, 0x90};  // AAC LC, 48 kHz, stereo
  const struct {
    const char* name;
    Bytes entry;
    uint8_t code;
    Bytes config;
  } cases[] = {
      {"mp4a v0", SoundEntry("mp4a", 0, 2, 16, 48000, Esds(asc)), kBoxMp4a, asc},
      {"mp4a v1 (16 more bytes)", SoundEntry("mp4a", 1, 2, 16, 48000, Esds(asc)), kBoxMp4a, asc},
      {"mp4a v2 (36 more bytes, real values in them)", SoundEntry("mp4a", 2, 2, 16, 48000, Esds(asc)), kBoxMp4a, asc},
      {"mp4a esds in wave",
       SoundEntry("mp4a", 1, 2, 16, 48000, Box("wave", Cat({Box("frma", {'m', 'p', '4', 'a'}), Esds(asc)}))), kBoxMp4a,
       asc},
      {"sowt", SoundEntry("sowt", 0, 2, 16, 48000, {}), kBoxSowt, {}},
      {"twos", SoundEntry("twos", 0, 2, 16, 48000, {}), kBoxTwos, {}},
      {"lpcm (version 2)", SoundEntry("lpcm", 2, 2, 16, 48000, {}), kBoxLpcm, {}},
  };
  for (const auto& c : cases) {
    Opened opened(File(Track(Mdhd0(48000, 48000), Stsd(c.entry))));
    ASSERT_EQ(mp4ff_total_tracks(opened.reader), 1) << c.name;
    EXPECT_EQ(mp4ff_get_track_type(opened.reader, 0), kTrackAudio) << c.name;
    EXPECT_EQ(mp4ff_get_audio_atom_type(opened.reader, 0), c.code) << c.name;
    EXPECT_EQ(mp4ff_get_channel_count(opened.reader, 0), 2) << c.name;
    EXPECT_EQ(mp4ff_get_sample_size(opened.reader, 0), 16) << c.name;
    EXPECT_EQ(mp4ff_get_sample_rate(opened.reader, 0), 48000) << c.name;
    Bytes config;
    mp4ff_get_decoder_config(opened.reader, 0, &config);
    EXPECT_EQ(config, c.config) << c.name;
    // Version 2 entries carry their sample layout: signed, packed integers.
    const bool version2 = c.entry[17] == 2;  // the version field follows the box header and 8 bytes
    EXPECT_EQ(mp4ff_get_pcm_format_flags(opened.reader, 0), version2 ? 0xCu : 0u) << c.name;
  }
}

TEST(Mp4BoxReader, MediaHeaderVersions) {
  const Bytes version1 = Box("mdhd", ByteBuilder()
                                         .u32(0x01000000)  // version 1, flags 0
                                         .u64(0)           // creation time
                                         .u64(0)           // modification time
                                         .u32(48000)
                                         .u64(0x123456789AULL)  // duration above 32 bits
                                         .u16(0)
                                         .u16(0));
  // The 64-bit duration above 32 bits shows that version 1 fields are read at full width.
  Opened v1(File(Track(version1, {})));
  EXPECT_EQ(mp4ff_time_scale(v1.reader, 0), 48000u);
  EXPECT_EQ(mp4ff_get_track_duration(v1.reader, 0), 0x123456789AULL);

  // A version 0 duration of all ones comes back as UINT64_MAX, not as 0xFFFFFFFF.
  Opened unknown(File(Track(Mdhd0(600, 0xFFFFFFFF), {})));
  EXPECT_EQ(mp4ff_get_track_duration(unknown.reader, 0), UINT64_MAX);
}

// Each case uses six chunks at 1000·k and a constant 10-byte size over 100 samples. For sample 32
// with runs {1,10} and {3,5}: chunks 1 and 2 hold samples 0 to 19, so sample 32 is the 12th into
// the second run, giving chunk 3 + 12/5 = 5 and index 2 within it, so 5000 + 2·10.
TEST(Mp4BoxReader, SampleToChunkLookup) {
  struct Case {
    const char* name;
    std::vector<uint32_t> stsc;  // first chunk, samples per chunk, description index
    uint32_t sample;
    uint64_t expectedOffset;  // with chunk k at 1000 * k and every sample 10 bytes
  };
  // The last case asks for chunk 10 of six. The reader falls back to the last chunk offset and
  // keeps the index within the chunk, 95 mod 10 = 5.
  const Case cases[] = {
      {"one run: sample 25 in chunk 3 from sample 20", {1, 10, 1}, 25, 3000 + 5 * 10},
      {"first sample", {1, 10, 1}, 0, 1000},
      {"two runs, inside the first", {1, 10, 1, 3, 5, 1}, 15, 2000 + 5 * 10},
      {"two runs, first of the second", {1, 10, 1, 3, 5, 1}, 20, 3000},
      {"two runs, deep in the second", {1, 10, 1, 3, 5, 1}, 32, 5000 + 2 * 10},
      {"beyond the offsets: the last chunk", {1, 10, 1}, 95, 6000 + 5 * 10},
  };
  for (const Case& c : cases) {
    const Bytes stbl = Cat({Table("stsc", uint32_t(c.stsc.size() / 3), c.stsc), Stsz(10, 100, {}),
                            Table("stco", 6, {1000, 2000, 3000, 4000, 5000, 6000})});
    Opened opened(File(Track(Mdhd0(1, 1), stbl)));
    EXPECT_EQ(mp4ff_sample_offset(opened.reader, 0, c.sample), c.expectedOffset) << c.name;
  }
  // The table itself, as the inspector asks for it.
  Opened opened(File(Track(Mdhd0(1, 1), Table("stsc", 1, {1, 10, 1}))));
  uint32_t count = 0;
  const uint32_t* first = nullptr;
  const uint32_t* perChunk = nullptr;
  // On success the count and the pointers into the reader's own tables are filled; a missing track
  // gives 1 and a track without an stsc gives -1.
  ASSERT_EQ(mp4ff_get_chunk_to_sample(opened.reader, 0, &count, &first, &perChunk), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(perChunk[0], 10u);
  EXPECT_EQ(mp4ff_get_chunk_to_sample(opened.reader, 1, &count, &first, &perChunk), 1);
  Opened without(File(Track(Mdhd0(1, 1), {})));
  EXPECT_EQ(mp4ff_get_chunk_to_sample(without.reader, 0, &count, &first, &perChunk), -1);
  // With no tables an offset query gives 0 rather than failing.
  EXPECT_EQ(mp4ff_sample_offset(without.reader, 0, 0), 0u);
}

TEST(Mp4BoxReader, SampleSizes) {
  Opened constant(File(Track(Mdhd0(1, 1), Stsz(1024, 10, {}))));
  // A constant size is returned for any index, even 10, past the sample count.
  for (uint32_t sample : {0u, 9u, 10u}) EXPECT_EQ(mp4ff_read_sample_getsize(constant.reader, 0, sample), 1024u);

  Opened table(File(Track(Mdhd0(1, 1), Stsz(0, 3, {5, 6, 7}))));
  EXPECT_EQ(mp4ff_read_sample_getsize(table.reader, 0, 2), 7u);
  // With a per-sample table, an index past its end gives size 0.
  EXPECT_EQ(mp4ff_read_sample_getsize(table.reader, 0, 3), 0u);
}

// Found by fuzzing: a few hundred bytes whose stts claims billions of samples
// of a constant size, all placed in one chunk, had the inspector re-read the
// same bytes for minutes. Only samples that every table describes are read.
TEST(Mp4BoxReader, TablesClaimingBillionsOfSamplesReadOnlyWhatTheyPlace) {
  // The stts and stsz agree on about four billion samples, but with one sample per chunk and two
  // chunk offsets only samples 0 and 1 have a place in the file.
  const Bytes stbl = Cat({Table("stts", 1, {0xFFFFFFF0u, 1}),  // one entry: 4 billion samples
                          Table("stsc", 1, {1, 1, 1}),         // one sample per chunk
                          Stsz(16, 0xFFFFFFF0u, {}),           // constant size, no table needed
                          Table("stco", 2, {0, 16})});         // but only two chunks
  Opened opened(File(Track(Mdhd0(1, 1), stbl)));
  EXPECT_EQ(mp4ff_num_samples(opened.reader, 0), 0xFFFFFFF0u);
  // The readable count is the smaller figure that every table supports, while num_samples keeps
  // the claimed count.
  EXPECT_EQ(mp4ff_num_readable_samples(opened.reader, 0), 2u);
  uint8_t buffer[16];
  EXPECT_EQ(mp4ff_read_sample_v2(opened.reader, 0, 1, buffer, sizeof buffer), 16u);
  EXPECT_EQ(mp4ff_read_sample_v2(opened.reader, 0, 2, buffer, sizeof buffer), 0u) << "a chunk the table lacks";

  const auto started = std::chrono::steady_clock::now();
  // The time bound is what catches a return to re-reading the same bytes for each claimed sample.
  EXPECT_LE(getSampleRaw3Bytes(opened.reader, 0, 4).size(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(Mp4BoxReader, ReadsSamplesAcrossChunksAndAbove4GiB) {
  // Two chunks of two samples: the first in the file, the second at 5 GiB.
  const uint64_t far = 5ULL << 30;
  // Sizes 3, 2, 4 and 1 with two samples per chunk: chunk 1 holds samples 0 and 1, chunk 2 holds
  // samples 2 and 3.
  Bytes stbl = Cat({Table("stts", 1, {4, 1}), Table("stsc", 1, {1, 2, 1}), Stsz(0, 4, {3, 2, 4, 1})});
  // A first build with placeholder offsets only measures the file; the offset values do not change
  // its size, so the rebuild has the same layout.
  Bytes file = File(Track(Mdhd0(1, 1), Cat({stbl, Co64({0, far})})));
  // The mdat appended after this file starts here, and its 8-byte header puts its first payload
  // byte at file.size() + 8.
  const uint64_t near = file.size() + 8;  // inside an mdat after the moov
  file = File(Track(Mdhd0(1, 1), Cat({stbl, Co64({near, far})})));
  file = Cat({file, Box("mdat", {'a', 'a', 'a', 'b', 'b'})});

  MemoryFile memory(file);
  // The second chunk's bytes live only in a segment, so reading them needs offsets above 4 GiB to
  // survive.
  memory.segments[far] = {'c', 'c', 'c', 'c', 'd'};
  Opened opened(std::move(memory));
  ASSERT_EQ(mp4ff_num_samples(opened.reader, 0), 4u);
  const struct {
    uint32_t sample;
    std::string bytes;
  } expected[] = {{0, "aaa"}, {1, "bb"}, {2, "cccc"}, {3, "d"}};
  for (const auto& e : expected) {
    uint8_t buffer[8] = {};
    const uint32_t got = mp4ff_read_sample_v2(opened.reader, 0, e.sample, buffer, sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), e.bytes) << "sample " << e.sample;
  }
  // Sample 3 follows the 4-byte sample 2 in the far chunk, so it starts at far + 4.
  EXPECT_EQ(mp4ff_sample_offset(opened.reader, 0, 3), far + 4);
  // A buffer too small for the sample is left alone.
  uint8_t small[3] = {0, 0, 0};
  EXPECT_EQ(mp4ff_read_sample_v2(opened.reader, 0, 2, small, sizeof small), 0u);
  EXPECT_EQ(small[0], 0);
}

// Tables are kept up to 2^22 entries and only when their bytes exist.
TEST(Mp4BoxReader, TableCountsAreCheckedBeforeUse) {
  // The payload is virtual 0x01 bytes, so each kept entry reads as 0x01010101 samples and 2^22 of
  // them overflow 32 bits; the check expects the sum to stop at UINT32_MAX.
  constexpr uint32_t kLimit = 1u << 22;
  struct Case {
    const char* name;
    uint32_t count;
    uint64_t payloadBytes;  // bytes of the stts box after its count (virtual, filled with 01)
    uint64_t fileBytes;     // how much of that the file really holds
    bool kept;
  };
  const Case cases[] = {
      {"2^22 entries", kLimit, uint64_t{kLimit} * 8, uint64_t{kLimit} * 8, true},
      {"2^22 + 1 entries", kLimit + 1, uint64_t{kLimit + 1} * 8, uint64_t{kLimit + 1} * 8, false},
      {"5,000,000 entries", 5000000, 5000000ULL * 8, 5000000ULL * 8, false},
      {"count beyond the box", 1000, 999 * 8, 999 * 8, false},
      {"box beyond the file", 1000, 1000 * 8, 500 * 8, false},
  };
  for (const Case& c : cases) {
    // moov/trak/mdia/minf/stbl/stts, all with 64-bit sizes so the stts
    // payload may run past 4 GiB without being stored.
    const Bytes sttsStart = ByteBuilder().u32(0).u32(c.count);  // version/flags, entry count
    // The stts needs a 16-byte 64-bit header, 8 bytes of version and count, then its payload; each
    // parent wrapped below adds another 16-byte header.
    uint64_t size = 16 + sttsStart.size() + c.payloadBytes;
    Bytes file = Cat({Open64("stts", size), sttsStart});
    for (const char* type : {"stbl", "minf", "mdia", "trak", "moov"}) {
      size += 16;
      file = Cat({Open64(type, size), file});
    }
    // The real bytes are only the headers, 6·16 + 8 = 104; the rest of the payload is virtual.
    MemoryFile memory(file, file.size() + c.fileBytes, 0x01);
    Opened opened(std::move(memory));
    ASSERT_EQ(mp4ff_total_tracks(opened.reader), 1) << c.name;
    // Each kept entry counts 0x01010101 samples: the sum saturates.
    EXPECT_EQ(mp4ff_num_samples(opened.reader, 0), c.kept ? UINT32_MAX : 0u) << c.name;
    // Reads the reader's internal track table directly, to show that a refused table keeps no
    // entries at all.
    EXPECT_EQ(opened.reader->tracks[0]->sttsSampleCounts.size(), c.kept ? c.count : 0u) << c.name;
    // Refused counts are refused before any of their bytes are read.
    if (c.count > kLimit || c.count * 8ULL > c.payloadBytes) {
      EXPECT_LT(opened.file.bytesRead, 1024u) << c.name;
    }
  }
}

// Every case must open, give the listed track count and finish within two seconds. A free box of
// 2^64 − 1 before the moov, or a size below its own header, hides the moov, so 0 tracks; an
// oversized trak adopts the real one, so 2.
TEST(Mp4BoxReader, HostileSizesDegradeInsteadOfAborting) {
  const Bytes goodTrack = Track(Mdhd0(90000, 180000), Stsd(VisualEntry("avc1", "avcC", kAvcC, 64, 48)));
  struct Case {
    const char* name;
    Bytes file;
    int tracks;
  };
  const Case cases[] = {
      {"64-bit moov size far beyond the file", Cat({Box64("moov", 1ULL << 40, goodTrack)}), 1},
      {"64-bit size of 2^64 - 1 before the moov", Cat({Box64("free", UINT64_MAX, {}), Box("moov", goodTrack)}), 0},
      {"64-bit size beyond the file after the moov", Cat({Box("moov", goodTrack), Box64("mdat", 1ULL << 50, {})}), 1},
      {"size below its header", Cat({ByteBuilder().u32(4).fourcc("free"), Box("moov", goodTrack)}), 0},
      {"64-bit size below its header", Cat({Box64("free", 15, {}), Box("moov", goodTrack)}), 0},
      // The oversized trak takes the real one as its child: both are kept.
      {"child larger than its parent", Box("moov", Cat({ByteBuilder().u32(0x7FFFFFF0).fourcc("trak"), goodTrack})), 2},
      {"stsd claiming 2^32 - 1 entries",
       File(Track(Mdhd0(1, 1),
                  Box("stsd", Cat({ByteBuilder().u32(0).u32(UINT32_MAX), VisualEntry("avc1", "avcC", kAvcC, 2, 2)})))),
       1},
      {"avcC larger than the file",
       File(Track(Mdhd0(1, 1), Stsd(Box("avc1", Cat({Bytes(78, 0), ByteBuilder().u32(0x7FFFFFFF).fourcc("avcC")}))))),
       1},
      {"esds lengths beyond the box",
       File(Track(Mdhd0(1, 1), Stsd(SoundEntry("mp4a", 0, 2, 16, 44100,
                                               Box("esds", ByteBuilder()
                                                               .u32(0)
                                                               .u8(3)
                                                               .bytes({0xFF, 0xFF, 0xFF, 0x7F})
                                                               .u16(1)
                                                               .u8(0)
                                                               .u8(4)
                                                               .u8(13)
                                                               .u8(0x40)
                                                               .u32(0)
                                                               .u32(0)
                                                               .u32(0)
                                                               .u8(5)
                                                               .bytes({0xFF, 0xFF, 0xFF, 0x7F})))))),
       1},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    Opened opened(c.file);
    ASSERT_NE(opened.reader, nullptr) << c.name;
    EXPECT_EQ(mp4ff_total_tracks(opened.reader), c.tracks) << c.name;
    Bytes config;
    mp4ff_get_decoder_config(opened.reader, 0, &config);
    // No case may yield a configuration longer than the only real one the cases contain.
    EXPECT_LE(config.size(), kAvcC.size()) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
  }
}

TEST(Mp4BoxReader, DeepNestingAndTooManyTracksAreBounded) {
  // 20,000 udta boxes, each the only child of the one before.
  constexpr int kLevels = 20000;
  const Bytes inner = Track(Mdhd0(1, 1), {});
  ByteBuilder nested;
  // Each udta's size covers all the levels inside it plus the track; the outermost is 8·20000 plus
  // the track's size.
  for (int i = 0; i < kLevels; ++i) nested.u32(uint32_t(8 * (kLevels - i) + inner.size())).fourcc("udta");
  Opened deep(Box("moov", Cat({nested, inner})));
  ASSERT_NE(deep.reader, nullptr);
  // The track is readable, but only below 20000 levels, so finding none shows the descent stopped
  // at a depth limit instead of recursing on.
  EXPECT_EQ(mp4ff_total_tracks(deep.reader), 0);  // the track sits below the depth limit

  Bytes many;
  for (int i = 0; i < kMp4MaxTracks + 5; ++i) {
    // Track i gets time scale i + 1, so the last track kept has scale kMp4MaxTracks, and any
    // overwrite by the five extra tracks would show a larger value.
    const Bytes t = Track(Mdhd0(uint32_t(i + 1), 1), {});
    many.insert(many.end(), t.begin(), t.end());
  }
  Opened opened(File(many));
  EXPECT_EQ(mp4ff_total_tracks(opened.reader), kMp4MaxTracks);
  // Tracks past the limit do not overwrite the last one kept.
  EXPECT_EQ(mp4ff_time_scale(opened.reader, kMp4MaxTracks - 1), uint32_t(kMp4MaxTracks));
}

// The tables of a real file, read through the reader, put every sample where
// ffprobe finds its packet.
TEST(Mp4BoxReader, SampleTablesOfRealFilesMatchFfprobe) {
  // Each file is two seconds at 25 frames a second, so the video track must hold 50 samples.
  testing_support::TempDir dir;
  // Fragmented files list their samples in moof boxes; the reader joins them
  // to the tables, sound included, with one or several tracks per moof.
  const struct {
    const char* name;
    std::vector<std::string> codec;
    // Only fragmented cases also compare their sound track against ffprobe.
    bool fragmented = false;
  } cases[] = {
      {"h264_aac.mp4", {"-c:v", "libx264", "-c:a", "aac"}},
      {"h265_aac.mov", {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "aac"}},
      {"h264_pcm.mov", {"-c:v", "libx264", "-c:a", "pcm_s16le"}},
      {"fragments.mp4", {"-c:v", "libx264", "-g", "10", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov"}, true},
      {"fragments_per_track.mp4",
       {"-c:v", "libx264", "-g", "10", "-c:a", "aac", "-movflags",
        "frag_keyframe+empty_moov+separate_moof+default_base_moof"},
       true},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(path);
    testing_support::MakeMedia(args);
    const Bytes bytes = testing_support::ReadFile(path);
    Opened opened(bytes);
    ASSERT_EQ(mp4ff_total_tracks(opened.reader), 2) << c.name;
    const auto packets = testing_support::ProbePackets(path);
    ASSERT_FALSE(packets.empty());
    // Track order is taken from the reader, not assumed, so video may be track 0 or 1.
    const int video = mp4ff_get_track_type(opened.reader, 0) == kTrackVideo ? 0 : 1;
    // ffprobe splits PCM chunks into packets of its own; AAC packets are the samples.
    const std::vector<int> tracks = c.fragmented ? std::vector<int>{video, 1 - video} : std::vector<int>{video};
    for (int track : tracks) {
      uint32_t sample = 0;
      // Packets are in file order per stream, so the n-th packet of a stream is compared with
      // sample n's offset and size.
      for (const auto& packet : packets) {
        if (packet.stream != track) continue;
        EXPECT_EQ(mp4ff_sample_offset(opened.reader, track, sample), packet.pos) << c.name << " sample " << sample;
        EXPECT_EQ(mp4ff_read_sample_getsize(opened.reader, track, sample), packet.size)
            << c.name << " sample " << sample;
        ++sample;
      }
      // Every sample ffprobe found must be readable, and no more.
      EXPECT_EQ(mp4ff_num_readable_samples(opened.reader, track), sample) << c.name << " track " << track;
      if (track == video) {
        EXPECT_EQ(sample, 50u) << c.name;
      }
    }
    EXPECT_EQ(mp4ff_num_samples(opened.reader, video), 50u) << c.name;
    // 25 frames a second, whatever the time scale.
    const auto durations = mp4ff_samples_per_duration(opened.reader, video);
    ASSERT_EQ(durations.size(), 1u) << c.name;
    EXPECT_EQ(durations.begin()->first * 25, mp4ff_time_scale(opened.reader, video)) << c.name;
  }
}

}  // namespace
