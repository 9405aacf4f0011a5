/*
 * Builds small MP4 files in memory, writes them to a temporary directory and checks what
 * Mp4Inspector learns from them: codec types, picture size, frame rate, audio records, leading
 * bytes of samples, and size statistics of key and other samples. SampleFile writes ftyp, then one
 * mdat holding every track's samples, then a moov whose tables point into that mdat; TrackSpec
 * describes one track's tables. Inspect is the shared path: it writes the file, calls setMp4File
 * and then parse, and expects parse to succeed. The last test makes real files with ffmpeg and
 * compares the largest key and non-key packet sizes with what ffprobe reports.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "mp4/Mp4Inspector.h"
#include "support/ByteBuilder.h"
#include "support/Mp4Boxes.h"
#include "support/TestSupport.h"

using namespace media::mp4;
using namespace testing_support::mp4boxes;
using testing_support::ByteBuilder;

namespace {

// One track as SampleFile writes it: its mdhd box, its sample entry, and the raw samples, which
// are stored back to back in mdat in track order.
struct TrackSpec {
  Bytes mdhd;
  Bytes entry;  // the sample entry inside stsd
  std::vector<Bytes> samples;
  uint32_t samplesPerChunk = 0;  // 0: all samples in one chunk
  uint32_t sttsCount = 0;        // 0: one stts entry per sample
  // Duration of each sample in mdhd time-scale units; stts gets a single run of sttsCount (or the
  // sample count) samples of this delta.
  uint32_t sttsDelta = 1;
};

// ftyp, then one mdat with every track's samples, then the moov describing them.
Bytes SampleFile(const std::vector<TrackSpec>& tracks) {
  const Bytes ftyp = Box("ftyp", ByteBuilder().fourcc("isom").u32(0));
  Bytes media;
  std::vector<uint32_t> starts;
  for (const TrackSpec& t : tracks) {
    // File offset of the track's first sample: ftyp, then mdat's header, taken as 8 bytes, then
    // the samples of earlier tracks. For example, with a 16-byte ftyp the first track starts at
    // 24, and a second track after 4,096 bytes of samples starts at 4,120.
    starts.push_back(uint32_t(ftyp.size() + 8 + media.size()));
    for (const Bytes& s : t.samples) media.insert(media.end(), s.begin(), s.end());
  }
  Bytes traks;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TrackSpec& t = tracks[i];
    std::vector<uint32_t> sizes;
    for (const Bytes& s : t.samples) sizes.push_back(uint32_t(s.size()));
    const uint32_t count = uint32_t(t.samples.size());
    // With no samples the count is 0, and max keeps samples-per-chunk at 1 or more, so stsc never
    // holds a zero.
    const uint32_t perChunk = t.samplesPerChunk ? t.samplesPerChunk : std::max(count, 1u);
    // stsc has one run starting at chunk 1, and stco has one offset per track. stsz with a default
    // size of 0 takes the per-sample size list. stts may count samples that mdat does not hold,
    // which FrameRates relies on.
    const Bytes stbl = Cat({Stsd(t.entry), Table("stts", 1, {t.sttsCount ? t.sttsCount : count, t.sttsDelta}),
                            Table("stsc", 1, {1, perChunk, 1}), Stsz(0, count, sizes), Table("stco", 1, {starts[i]})});
    const Bytes trak = Track(t.mdhd, stbl);
    traks.insert(traks.end(), trak.begin(), trak.end());
  }
  // The chunk offsets computed above hold only for this order: ftyp first, then mdat, with moov
  // last.
  return Cat({ftyp, Box("mdat", media), Box("moov", traks)});
}

// Length-prefixed NAL units (ISO/IEC 14496-15 §5.3.2), 4-byte lengths.
Bytes Units(std::initializer_list<Bytes> units) {
  ByteBuilder b;
  for (const Bytes& u : units) b.u32(uint32_t(u.size())).bytes(u);
  return b;
}

// H.264 units: the header byte, then first_mb_in_slice ue(0) = 1 and
// slice_type ue(7) = 0001000 (I) or ue(5) = 00110 (P), then filler.
const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
const Bytes kPps = {0x68, 0xEE, 0x3C, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x21, 0xFF, 0xFE};
const Bytes kISlice = {0x41, 0x88, 0x84, 0x11, 0x22};
const Bytes kPSlice = {0x41, 0x98, 0x22};
// H.265 two-byte headers (type << 1, then layer 0 / temporal id + 1 = 1).
const Bytes kVps = {0x40, 0x01, 0x0C};
const Bytes kHSps = {0x42, 0x01, 0x01};
const Bytes kHPps = {0x44, 0x01, 0xC1};
const Bytes kIdrWRadl = {0x26, 0x01, 0xAF, 0x00};
const Bytes kTrailR = {0x02, 0x01, 0xD0};

// Every call writes to the same sample.mp4, so each call replaces the previous file in that
// directory. A failed parse is only a non-fatal expectation, and the inspector is returned anyway.
Mp4Inspector Inspect(const testing_support::TempDir& dir, const Bytes& file) {
  const std::string path = dir.file("sample.mp4");
  testing_support::WriteFile(path, file);
  Mp4Inspector inspector;
  inspector.setMp4File(path);
  EXPECT_TRUE(inspector.parse());
  return inspector;
}

// mdhd has time scale 25 and a duration equal to the sample count, and stts gives each sample a
// delta of 1, so the expected rate is 25 × count / count = 25.
TrackSpec AvcTrack(std::vector<Bytes> samples, uint16_t width = 320, uint16_t height = 240) {
  return {Mdhd0(25, uint32_t(samples.size())), VisualEntry("avc1", "avcC", kAvcC, width, height), std::move(samples)};
}

// The expected rate is time scale × sample count / duration: 90000 × 3000 / 3003000 ≈ 89.91, and
// 12800 × 50 / 25600 = 25. A duration of 0 or 0xFFFFFFFF expects the fixed 29.7.
TEST(Mp4Inspector, FrameRates) {
  const struct {
    const char* name;
    uint32_t timeScale, samples, delta, duration;
    double rate;
  } cases[] = {
      {"3000 samples at 90 kHz over 3,003,000", 90000, 3000, 1001, 3003000, 90000.0 * 3000 / 3003000},
      {"duration 0 falls back to 29.7", 90000, 3000, 1001, 0, 29.7},
      {"unknown duration (all ones) falls back", 90000, 3000, 1001, 0xFFFFFFFF, 29.7},
      {"25 fps", 12800, 50, 512, 25600, 25.0},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    // No samples are stored; the count reaches stts only through sttsCount, so mdat stays empty.
    TrackSpec track{Mdhd0(c.timeScale, c.duration), VisualEntry("avc1", "avcC", kAvcC, 320, 240), {}};
    track.sttsCount = c.samples;
    track.sttsDelta = c.delta;
    const Mp4Inspector inspector = Inspect(dir, SampleFile({track}));
    EXPECT_DOUBLE_EQ(inspector.learned().frameRate, c.rate) << c.name;
    EXPECT_EQ(inspector.learned().videoType, VideoCodec::kAvc) << c.name;
  }
  // Checks the first case's expected value itself, showing the formula gives about 89.91 rather
  // than a round rate.
  EXPECT_NEAR(90000.0 * 3000 / 3003000, 89.91, 0.001);
}

TEST(Mp4Inspector, H264SizeStatisticsCountEverySlice) {
  testing_support::TempDir dir;
  const Bytes key = Units({kSps, kPps, kIdr});         // one key slice: SPS and PPS are passed over
  const Bytes iSlice = Units({kISlice});               // an I slice outside an IDR is key too
  const Bytes twoP = Units({kPSlice, kPSlice, kSps});  // two slices: counted twice
  const Bytes p = Units({kPSlice});
  const Mp4Inspector inspector = Inspect(dir, SampleFile({AvcTrack({key, twoP, iSlice, p})}));
  const NumericValue idr = inspector.getIdrNumericValue();
  EXPECT_EQ(idr.max, key.size());
  EXPECT_EQ(idr.min, iSlice.size());
  // Sizes with their length fields: key = 10 + 8 + 11 = 29 and iSlice = 9, so the average is (29 +
  // 9) / 2 = 19 in integer division.
  EXPECT_EQ(idr.avg, (key.size() + iSlice.size()) / 2);
  const NumericValue other = inspector.getNonIdrNumericValue();
  EXPECT_EQ(other.max, twoP.size());
  EXPECT_EQ(other.min, p.size());
  // twoP = 7 + 7 + 10 = 24 bytes and is counted once per P slice, and p = 7, so the average is (48
  // + 7) / 3 = 18.
  EXPECT_EQ(other.avg, (2 * twoP.size() + p.size()) / 3);
  // One entry per distinct first three bytes of a sample's first unit: the key sample gives kSps's
  // bytes, both P samples share one entry, and no entry comes from kIdr.
  const std::set<RawBlock> expected = {{0x67, 0x64, 0x00}, {0x41, 0x98, 0x22}, {0x41, 0x88, 0x84}};
  EXPECT_EQ(inspector.learned().videoRawBlocks, expected);
  ASSERT_NE(inspector.learned().avcConfig, nullptr);
  EXPECT_EQ(inspector.learned().avcConfig->AVCProfileIndication, 0x64);
}

TEST(Mp4Inspector, H265KeySamplesAddTheirParameterSetsAsNonKey) {
  testing_support::TempDir dir;
  const Bytes key = Units({kVps, kHSps, kHPps, kIdrWRadl});
  const Bytes trail = Units({kTrailR});
  TrackSpec track{Mdhd0(25, 2), VisualEntry("hvc1", "hvcC", MinimalHvcC(), 640, 360), {key, trail}};
  const Mp4Inspector inspector = Inspect(dir, SampleFile({track}));
  EXPECT_EQ(inspector.learned().videoType, VideoCodec::kHevc);
  EXPECT_EQ(inspector.getIdrNumericValue().max, key.size());
  EXPECT_EQ(inspector.getIdrNumericValue().min, key.size());
  EXPECT_EQ(inspector.getNonIdrNumericValue().max, key.size());
  EXPECT_EQ(inspector.getNonIdrNumericValue().min, trail.size());
  // key = 16 bytes of lengths + 13 bytes of units = 29, counted once per parameter set, and trail
  // = 7, so the average is (87 + 7) / 4 = 23.
  EXPECT_EQ(inspector.getNonIdrNumericValue().avg, (3 * key.size() + trail.size()) / 4);
  EXPECT_EQ(inspector.learned().width, 640);
  EXPECT_EQ(inspector.learned().height, 360);
}

TEST(Mp4Inspector, TrackEdgeCases) {
  testing_support::TempDir dir;
  // PCM: 2 channels x 16 bits x 1,024 samples per chunk.
  TrackSpec pcm{Mdhd0(48000, 2048), SoundEntry("sowt", 0, 2, 16, 48000, {}), {Bytes(4096, 0), Bytes(4096, 0)}, 1024};
  pcm.samplesPerChunk = 1024;
  {
    const Mp4Inspector inspector = Inspect(dir, SampleFile({AvcTrack({Units({kIdr})}), pcm}));
    EXPECT_EQ(inspector.learned().audioType, AudioCodec::kPcm);
    ASSERT_NE(inspector.learned().wavConfig, nullptr);
    // 2 channels × 2 bytes × 1,024 samples per chunk = 4,096 bytes.
    EXPECT_EQ(inspector.learned().wavConfig->fixedSize, 4096u);
    EXPECT_EQ(inspector.learned().wavConfig->channels, 2);
    EXPECT_EQ(inspector.learned().wavConfig->bitsPerSample, 16);
    EXPECT_EQ(inspector.learned().wavConfig->sampleRate, 48000u);
    // PCM frames add no raw blocks.
    EXPECT_TRUE(inspector.learned().audioRawBlocks.empty());
  }
  {  // A sample of 3 bytes after its length field ends the prefix walk.
    const Bytes shortSample = ByteBuilder().u32(3).bytes({0x41, 0x9A, 0x01});
    const Mp4Inspector inspector = Inspect(dir, SampleFile({AvcTrack({Units({kIdr}), shortSample, Units({kPSlice})})}));
    // Only the first sample's prefix is kept: the P-slice sample after the short one adds nothing
    // either, so the walk ends for the rest of the track.
    EXPECT_EQ(inspector.learned().videoRawBlocks, (std::set<RawBlock>{{0x65, 0x88, 0x84}}));
  }
  // Two avc1 tracks, a clip and a one-frame still (a motion photo): the
  // clip's picture size and frame sizes stand, in either order.
  const TrackSpec clip = AvcTrack({Units({kIdr}), Units({kPSlice}), Units({kPSlice})}, 320, 240);
  const TrackSpec still = AvcTrack({Units({kIdr, kIdr})}, 1280, 720);
  for (const auto& tracks : {std::vector<TrackSpec>{clip, still}, std::vector<TrackSpec>{still, clip}}) {
    const Mp4Inspector inspector = Inspect(dir, SampleFile(tracks));
    EXPECT_EQ(inspector.learned().width, 320);
    EXPECT_EQ(inspector.learned().height, 240);
    // The clip's only key sample is 11 bytes and the still's is 22, so equal extremes show that
    // the still's sizes were left out.
    EXPECT_EQ(inspector.learned().idrMax, inspector.learned().idrMin) << "the still's size is not the clip's";
  }
  {  // Equals: the first one.
    // Both tracks have one sample, so neither is the longer clip, and the first track's picture
    // size is kept.
    const Mp4Inspector inspector =
        Inspect(dir, SampleFile({AvcTrack({Units({kIdr})}, 320, 240), AvcTrack({Units({kIdr})}, 1280, 720)}));
    EXPECT_EQ(inspector.learned().width, 320);
    EXPECT_EQ(inspector.learned().height, 240);
  }
  {  // AAC: the configuration and the first three bytes of every frame.
    TrackSpec aac{Mdhd0(48000, 2048),
                  SoundEntry("mp4a", 0, 2, 16, 48000, Esds({0x11, 0x90})),
                  {{0x21, 0x10, 0x04, 0x60}, {0x21, 0x1A, 0x04, 0x60}, {0x21, 0x10, 0x04, 0x00}}};
    const Mp4Inspector inspector = Inspect(dir, SampleFile({AvcTrack({Units({kIdr})}), aac}));
    EXPECT_EQ(inspector.learned().audioType, AudioCodec::kAac);
    ASSERT_NE(inspector.learned().aacConfig, nullptr);
    EXPECT_EQ(inspector.learned().aacConfig->rawDecoderData, (Bytes{0x11, 0x90}));
    // The third frame begins like the first, so the set holds two entries.
    EXPECT_EQ(inspector.learned().audioRawBlocks, (std::set<RawBlock>{{0x21, 0x10, 0x04}, {0x21, 0x1A, 0x04}}));
  }
  {  // An mp4v video track is no codec we repair; a broken avcC neither.
    // The sample entry is an mp4v box of 78 zero bytes, with no avcC inside.
    TrackSpec mp4v{Mdhd0(25, 1), Box("mp4v", Bytes(78, 0)), {Units({kIdr})}};
    EXPECT_EQ(Inspect(dir, SampleFile({mp4v})).learned().videoType, VideoCodec::kNone);
    // An avcC of only two bytes.
    TrackSpec broken{Mdhd0(25, 1), VisualEntry("avc1", "avcC", {0x02, 0x64}, 8, 8), {Units({kIdr})}};
    EXPECT_EQ(Inspect(dir, SampleFile({broken})).learned().videoType, VideoCodec::kNone);
  }
  {  // Not an MP4 at all: parsed, nothing found.
    // 100 bytes with no box structure: parse still returns true, since Inspect expects it to.
    const Mp4Inspector inspector = Inspect(dir, Bytes(100, 0x5A));
    EXPECT_EQ(inspector.learned().videoType, VideoCodec::kNone);
    EXPECT_EQ(inspector.learned().audioType, AudioCodec::kNone);
  }
  Mp4Inspector missing;
  missing.setMp4File(dir.file("absent.mp4"));
  // A file that does not exist is the case where parse returns false.
  EXPECT_FALSE(missing.parse());
}

// One inspector may learn several samples (a sample replaced under its name is
// learned again): nothing of the earlier one may linger, and only the records
// of the codecs in use are kept.
TEST(Mp4Inspector, LearnsEachSampleAfreshAndKeepsOnlyTheRecordsInUse) {
  testing_support::TempDir dir;
  TrackSpec aac{
      Mdhd0(48000, 2048), SoundEntry("mp4a", 0, 2, 16, 48000, Esds({0x11, 0x90})), {{0x21, 0x10, 0x04, 0x60}}};
  TrackSpec pcm{Mdhd0(48000, 2048), SoundEntry("sowt", 0, 2, 16, 48000, {}), {Bytes(4096, 0)}, 1024};
  pcm.samplesPerChunk = 1024;
  const std::string first = dir.file("first.mp4");
  const std::string second = dir.file("second.mp4");
  testing_support::WriteFile(first, SampleFile({AvcTrack({Units({kIdr})}), aac}));
  testing_support::WriteFile(second, SampleFile({AvcTrack({Units({kIdr})}, 1280, 720)}));

  Mp4Inspector inspector;
  inspector.setMp4File(first);
  ASSERT_TRUE(inspector.parse());
  ASSERT_EQ(inspector.learned().audioType, AudioCodec::kAac);
  // The same inspector is reused; the second file has only a video track, at 1280×720.
  inspector.setMp4File(second);
  ASSERT_TRUE(inspector.parse());
  EXPECT_EQ(inspector.learned().audioType, AudioCodec::kNone);
  EXPECT_EQ(inspector.learned().aacConfig, nullptr);
  EXPECT_TRUE(inspector.learned().audioRawBlocks.empty());
  // The picture size also comes from the second file, not the first.
  EXPECT_EQ(inspector.learned().width, 1280);

  // AAC, then PCM: the later track decides, and the AAC record goes.
  const Mp4Inspector both = Inspect(dir, SampleFile({AvcTrack({Units({kIdr})}), aac, pcm}));
  EXPECT_EQ(both.learned().audioType, AudioCodec::kPcm);
  EXPECT_EQ(both.learned().aacConfig, nullptr);
  ASSERT_NE(both.learned().wavConfig, nullptr);
  EXPECT_EQ(both.learned().pcmChunkSize, both.learned().wavConfig->fixedSize);
  // With PCM chosen, pcmChunkSize matches the wav record: 2 × 2 × 1,024 = 4,096.
  EXPECT_EQ(both.learned().pcmChunkSize, 4096u);
  EXPECT_NE(both.learned().avcConfig, nullptr);
  // The video record for the codec in use stays; the H.265 record is absent.
  EXPECT_EQ(both.learned().hevcConfig, nullptr);
}

// The statistics of an encoder's own file agree with what ffprobe reports
// for its key and other packets.
TEST(Mp4Inspector, RealFilesAgreeWithFfprobe) {
  testing_support::TempDir dir;
  const struct {
    const char* name;
    std::vector<std::string> codec;
    VideoCodec video;
    AudioCodec audio;
  } cases[] = {
      {"h264_aac.mp4", {"-c:v", "libx264", "-g", "10", "-c:a", "aac"}, VideoCodec::kAvc, AudioCodec::kAac},
      {"h265_aac.mov",
       {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=10:open-gop=0", "-tag:v", "hvc1", "-c:a", "aac"},
       VideoCodec::kHevc,
       AudioCodec::kAac},
      {"h264_pcm.mov", {"-c:v", "libx264", "-g", "10", "-c:a", "pcm_s16le"}, VideoCodec::kAvc, AudioCodec::kPcm},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    // Two seconds of a 320×240 test picture at 25 fps with a 48 kHz sine, in stereo; each case
    // appends its codec options and the output path.
    std::vector<std::string> args = {"-f",  "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                     "-f",  "lavfi", "-i", "sine=sample_rate=48000",
                                     "-ac", "2",     "-t", "2"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(path);
    testing_support::MakeMedia(args);
    Mp4Inspector inspector;
    inspector.setMp4File(path);
    ASSERT_TRUE(inspector.parse()) << c.name;
    EXPECT_EQ(inspector.learned().videoType, c.video) << c.name;
    EXPECT_EQ(inspector.learned().audioType, c.audio) << c.name;
    EXPECT_EQ(inspector.learned().width, 320) << c.name;
    EXPECT_EQ(inspector.learned().height, 240) << c.name;
    EXPECT_NEAR(inspector.learned().frameRate, 25.0, 0.01) << c.name;
    EXPECT_FALSE(inspector.learned().videoRawBlocks.empty()) << c.name;
    if (c.audio == AudioCodec::kAac) {
      ASSERT_NE(inspector.learned().aacConfig, nullptr);
      EXPECT_EQ(inspector.learned().aacConfig->sampleRate, 48000) << c.name;
      EXPECT_FALSE(inspector.learned().audioRawBlocks.empty()) << c.name;
    } else {
      ASSERT_NE(inspector.learned().wavConfig, nullptr);
      EXPECT_EQ(inspector.learned().wavConfig->channels, 2) << c.name;
      EXPECT_EQ(inspector.learned().wavConfig->bitsPerSample, 16) << c.name;
      EXPECT_GT(inspector.learned().wavConfig->fixedSize, 0u) << c.name;
      // Two channels of 16 bits take 4 bytes per sample frame, so a chunk holds whole frames only
      // if its size is a multiple of 4.
      EXPECT_EQ(inspector.learned().wavConfig->fixedSize % 4, 0u) << c.name;
    }
    // Largest key and non-key packets, as ffprobe sees them.
    const auto run = testing_support::Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "packet=size,flags", "-of", "csv=p=0", path});
    uint32_t keyMax = 0, otherMax = 0;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
      // Each line is "size,flags", for example "5120,K__": stoul stops at the comma, and ",K"
      // marks a key packet.
      const uint32_t size = uint32_t(std::stoul(line));
      const bool key = line.find(",K") != std::string::npos;
      (key ? keyMax : otherMax) = std::max(key ? keyMax : otherMax, size);
    }
    EXPECT_EQ(inspector.getIdrNumericValue().max, keyMax) << c.name;
    // Checked only for H.264: in H.265 the key samples are also counted among the non-key
    // statistics, as the H.265 test shows, so their maximum need not match ffprobe's non-key
    // packets.
    if (c.video == VideoCodec::kAvc) {
      EXPECT_EQ(inspector.getNonIdrNumericValue().max, otherMax) << c.name;
    }
  }
}

}  // namespace
