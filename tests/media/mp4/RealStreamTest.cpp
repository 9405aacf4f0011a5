// Cross-checks against real streams: the set-up records of files made by
// ffmpeg at test time and of real camera files must parse, every video sample
// converted to Annex B must decode to the same pictures as the original file,
// and every AAC frame behind an ADTS header must decode as the original does.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>

#include "mp4/AAC.h"
#include "mp4/AvcAnnexB.h"
#include "mp4/HevcAnnexB.h"
#include "support/ByteBuilder.h"
#include "support/MediaTracks.h"
#include "support/TestSupport.h"

namespace media::mp4 {
namespace {

using namespace testing_support;

// framemd5 of every decoded frame of one stream; errors receive ffmpeg's error lines.
std::vector<std::string> DecodedFrameHashes(std::vector<std::string> input, const std::string& stream,
                                            std::string* errors) {
  // With "-v error", stderr carries only error lines, so an empty stderr means a clean decode.
  std::vector<std::string> args = {"-nostdin", "-v", "error"};
  args.insert(args.end(), input.begin(), input.end());
  // "-fps_mode passthrough" keeps every decoded frame as it is, with none duplicated or dropped to
  // fit a frame rate, so there is one hash line per decoded picture; framemd5 goes to stdout
  // ("-").
  args.insert(args.end(), {"-map", "0:" + stream, "-fps_mode", "passthrough", "-f", "framemd5", "-"});
  const ProgramRun run = Run("ffmpeg", args);
  *errors = run.err;
  // A failing run that printed nothing still leaves a non-empty errors string, so callers that
  // expect "" see the failure.
  if (run.exitStatus != 0 && errors->empty()) *errors = "ffmpeg exit status " + std::to_string(run.exitStatus);
  std::vector<std::string> hashes;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // framemd5 header lines start with '#'; on every other line the hash is the field after the
    // last comma.
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// What the video cross-check needs of one codec.
struct VideoCodec {
  std::string rawFormat;  // ffmpeg's demuxer for the Annex B stream
  // Fills the shared record from the track's extradata, sets the NAL length-prefix size, and
  // reports whether the record holds the parameter sets needed.
  std::function<bool(const std::vector<uint8_t>& extradata, int* lengthSize)> parseRecord;
  std::function<AnalysisResult(const std::vector<uint8_t>&)> analyze;
  // Prepends the record's parameter sets to an Annex B frame; it reads the record that parseRecord
  // filled, so parseRecord must run first.
  std::function<void(std::vector<uint8_t>*)> insertParamSets;
};

// Both lambdas of a codec share one record object; keep receives a shared owner of it as well.
VideoCodec CodecFor(const std::string& name, std::shared_ptr<void>* keep) {
  if (name == "h264") {
    auto record = std::make_shared<AVCDecoderConfigurationRecord>();
    *keep = record;
    return {"h264",
            [record](const std::vector<uint8_t>& extradata, int* lengthSize) {
              if (!record->Parse(extradata.data(), extradata.size())) return false;
              *lengthSize = record->lengthSize;
              // An AVC record needs at least one SPS and one PPS, or key frames could not be made
              // decodable on their own.
              return !record->sequenceParameterSets.empty() && !record->pictureParameterSets.empty();
            },
            [](const std::vector<uint8_t>& frame) { return AVC::AnalyzeAnnexB(frame.data(), frame.size()); },
            [record](std::vector<uint8_t>* frame) { AVC::InsertParamSetsAnnexB(*record, frame); }};
  }
  auto record = std::make_shared<HEVCDecoderConfigurationRecord>();
  *keep = record;
  return {"hevc",
          [record](const std::vector<uint8_t>& extradata, int* lengthSize) {
            if (!record->Parse(extradata.data(), extradata.size())) return false;
            *lengthSize = record->lengthSizeMinusOne + 1;
            return record->arrays.size() >= 3;  // VPS, SPS and PPS at least
          },
          [](const std::vector<uint8_t>& frame) { return HEVC::AnalyzeAnnexB(frame.data(), frame.size()); },
          [record](std::vector<uint8_t>* frame) { HEVC::InsertParamSetsAnnexB(*record, frame); }};
}

// Converts every video sample of a file to Annex B, parameter sets in front of
// key frames, writes the stream and compares its decoded pictures with the
// original's.
void CheckVideoTrack(const std::string& path, const std::string& workDir) {
  const MediaTrack track = ReadVideoTrack(path);
  ASSERT_TRUE(track.found);
  ASSERT_TRUE(track.codec == "h264" || track.codec == "hevc") << track.codec;
  ASSERT_FALSE(track.samples.empty());
  std::shared_ptr<void> keep;
  const VideoCodec codec = CodecFor(track.codec, &keep);
  int lengthSize = 0;
  // On failure the extradata is printed in hex.
  ASSERT_TRUE(codec.parseRecord(track.extradata, &lengthSize)) << Hex(track.extradata);

  const std::vector<uint8_t> file = ReadFile(path);
  std::vector<uint8_t> stream;
  int keyFrames = 0;
  for (size_t i = 0; i < track.samples.size(); ++i) {
    std::vector<uint8_t> frame = SampleBytes(file, track.samples[i]);
    // A short read would mean the sample index and the file disagree.
    ASSERT_EQ(frame.size(), static_cast<size_t>(track.samples[i].size)) << "sample " << i;
    // The AVC conversion turns length prefixes of the given size into start codes and is used for
    // both codecs.
    ASSERT_TRUE(AVC::ConvertFrameToAnnexB(lengthSize, &frame)) << "sample " << i;
    const AnalysisResult result = codec.analyze(frame);
    EXPECT_TRUE(result.isComplete) << "sample " << i;
    if (track.codec == "h264") {
      EXPECT_TRUE(result.isValid) << "sample " << i;
      EXPECT_EQ(result.size, frame.size()) << "sample " << i << ": all units counted, 4 bytes of start code each";
    }
    // Key-frame detection from the bitstream must agree with the container's sync-sample flags.
    EXPECT_EQ(result.isKeyFrame, track.samples[i].key) << "sample " << i;
    if (result.isKeyFrame) {
      // Parameter sets go in only after analysis, so the analysis and key-frame check above see
      // the sample's own units alone.
      codec.insertParamSets(&frame);
      ++keyFrames;
    }
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  EXPECT_GT(keyFrames, 0);

  // The file extension is the raw demuxer name, "h264" or "hevc".
  const std::string annexB = workDir + "/video." + codec.rawFormat;
  WriteFile(annexB, stream);
  std::string errors;
  // Some cameras announce a picture narrower than their SPS codes without a
  // crop in the SPS (854 of 864 columns); FFmpeg's decoder then crops to the
  // container's size, which a raw stream cannot tell it. Crop the same way.
  const std::string crop = "crop=" + std::to_string(track.width) + ":" + std::to_string(track.height) + ":0:0";
  const std::vector<std::string> converted =
      DecodedFrameHashes({"-f", codec.rawFormat, "-i", annexB, "-vf", crop}, "v:0", &errors);
  EXPECT_EQ(errors, "") << "decoding the Annex B stream";
  // "-noautorotate" stops rotation metadata from changing the original's pictures, which the raw
  // stream cannot carry; "file:" keeps a path with a colon from being read as a protocol.
  const std::vector<std::string> original = DecodedFrameHashes({"-noautorotate", "-i", "file:" + path}, "v:0", &errors);
  ASSERT_EQ(errors, "") << "decoding the original";
  // Exactly one decoded picture is expected per sample.
  EXPECT_EQ(converted.size(), track.samples.size());
  EXPECT_EQ(converted, original) << "the pictures must be the original's";
}

// Puts an ADTS header in front of every AAC frame and decodes the stream; with
// the decoder's own trimming off, the samples must be the original's.
void CheckAacTrack(const std::string& path, const std::string& workDir, int sampleRate, int channels) {
  const MediaTrack track = ReadAudioTrack(path);
  ASSERT_TRUE(track.found);
  ASSERT_EQ(track.codec, "aac");
  AAC aac;
  ASSERT_TRUE(aac.Parse(track.extradata)) << Hex(track.extradata);
  EXPECT_EQ(aac.objectType, 2) << "AAC LC";
  EXPECT_EQ(aac.sampleRate, sampleRate);
  // The output rate without the flag set must be the rate the container gives the track.
  EXPECT_EQ(aac.GetOutputSamplesPerSecond(false), track.sampleRate);
  // Channel configuration 7 stands for eight channels, so it is mapped before it is compared.
  EXPECT_EQ(aac.channelConfig == 7 ? 8 : aac.channelConfig, channels);

  const std::vector<uint8_t> file = ReadFile(path);
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < track.samples.size(); ++i) {
    std::vector<uint8_t> frame = SampleBytes(file, track.samples[i]);
    ASSERT_EQ(frame.size(), static_cast<size_t>(track.samples[i].size)) << "frame " << i;
    // Each frame gets its own ADTS header, so the joined stream can be demuxed as raw AAC.
    ASSERT_TRUE(aac.ConvertEsdsToADTS(&frame)) << "frame " << i;
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  const std::string adts = workDir + "/audio.aac";
  WriteFile(adts, stream);
  std::string errors;
  const std::vector<std::string> converted = DecodedFrameHashes({"-f", "aac", "-i", adts}, "a:0", &errors);
  EXPECT_EQ(errors, "") << "decoding the ADTS stream";
  const std::vector<std::string> original =
      DecodedFrameHashes({"-flags2", "+skip_manual", "-i", "file:" + path}, "a:0", &errors);
  ASSERT_EQ(errors, "");
  EXPECT_EQ(converted.size(), track.samples.size());
  EXPECT_EQ(converted, original);
}

// Files made by ffmpeg once for the suite.
class GeneratedStreams : public testing::Test {
 protected:
  // One directory serves every test of the suite and is deleted once after the last one.
  static void SetUpTestSuite() { dir_ = new TempDir(); }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* GeneratedStreams::dir_ = nullptr;

TEST_F(GeneratedStreams, H264FromLibx264) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"B-frames", {"-bf", "2", "-g", "12"}},
      {"four slices per picture", {"-x264-params", "slices=4", "-g", "10"}},
      {"baseline", {"-profile:v", "baseline", "-g", "25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offset of the case in the array makes each case's file name unique.
    const std::string path = dir_->file(std::string("h264-") + std::to_string(&c - cases) + ".mp4");
    std::vector<std::string> args = {"-f",      "lavfi",    "-i",       "testsrc2=size=320x240:rate=25",
                                     "-t",      "2",        "-c:v",     "libx264",
                                     "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(path);
    ASSERT_NO_FATAL_FAILURE(MakeMedia(args));
    CheckVideoTrack(path, dir_->path());
  }
}

TEST_F(GeneratedStreams, H265FromLibx265) {
  const std::string path = dir_->file("hevc.mp4");
  ASSERT_NO_FATAL_FAILURE(
      MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "libx265", "-preset",
                 "ultrafast", "-x265-params", "log-level=error:keyint=15", "-tag:v", "hvc1", path}));
  CheckVideoTrack(path, dir_->path());
}

// Units of real samples written with 1- and 2-byte length prefixes convert to
// exactly what the 4-byte form converts to.
TEST_F(GeneratedStreams, ShortLengthPrefixesMatchTheFourByteForm) {
  // A tiny picture keeps most units below 256 bytes for 1-byte prefixes.
  for (const auto& [lengthSize, pictureSize] : {std::pair{1, "32x32"}, std::pair{2, "96x64"}}) {
    SCOPED_TRACE("length size " + std::to_string(lengthSize));
    const std::string path = dir_->file(std::string("small-") + pictureSize + ".mp4");
    ASSERT_NO_FATAL_FAILURE(MakeMedia({"-f", "lavfi", "-i", std::string("testsrc2=rate=25:size=") + pictureSize, "-t",
                                       "2", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", path}));
    const MediaTrack track = ReadVideoTrack(path);
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_FALSE(track.samples.empty());
    int converted = 0;
    for (const TrackSample& sample : track.samples) {
      const std::vector<uint8_t> frame = SampleBytes(file, sample);
      // Split the 4-byte-prefixed sample into its units.
      std::vector<std::vector<uint8_t>> units;
      for (size_t pos = 0; pos + 4 <= frame.size();) {
        const size_t length =
            (size_t{frame[pos]} << 24) | (frame[pos + 1] << 16) | (frame[pos + 2] << 8) | frame[pos + 3];
        // A length that runs past the sample stops the test instead of reading out of bounds.
        ASSERT_LE(length, frame.size() - pos - 4);
        units.emplace_back(frame.begin() + pos + 4, frame.begin() + pos + 4 + length);
        pos += 4 + length;
      }
      // The largest length a prefix can hold plus one: 256 for 1 byte, 65536 for 2 bytes.
      const size_t limit = size_t{1} << (8 * lengthSize);
      bool fits = true;
      ByteBuilder shortForm;
      for (const auto& unit : units) {
        fits = fits && unit.size() < limit;
        (lengthSize == 1 ? shortForm.u8(uint32_t(unit.size())) : shortForm.u16(uint32_t(unit.size()))).bytes(unit);
      }
      // A sample with any unit too long for the short prefix is left out; the check below needs
      // more than half of the samples to be left in.
      if (!fits) continue;
      std::vector<uint8_t> expected = frame;
      ASSERT_TRUE(AVC::ConvertFrameToAnnexB(4, &expected));
      std::vector<uint8_t> buffer = shortForm;
      ASSERT_TRUE(AVC::ConvertFrameToAnnexB(lengthSize, &buffer));
      EXPECT_EQ(buffer, expected);
      ++converted;
    }
    EXPECT_GT(converted, static_cast<int>(track.samples.size()) / 2);
  }
}

TEST_F(GeneratedStreams, AacLcAtSeveralRatesAndChannelCounts) {
  struct Case {
    int sampleRate;
    int channels;
  };
  const Case cases[] = {{8000, 1}, {22050, 2}, {44100, 2}, {48000, 6}, {96000, 2}, {32000, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sampleRate) + " Hz, " + std::to_string(c.channels) + " channels");
    const std::string path = dir_->file("aac-" + std::to_string(c.sampleRate) + ".m4a");
    ASSERT_NO_FATAL_FAILURE(
        MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(c.sampleRate), "-t", "1",
                   "-ac", std::to_string(c.channels), "-c:a", "aac", path}));
    CheckAacTrack(path, dir_->path(), c.sampleRate, c.channels);
  }
}

// Real camera and phone files of the shared corpus.
struct RealFile {
  const char* name;
  int aacSampleRate;  // 0: no AAC track
  int aacChannels;
};

// gtest prints a parameter with this, so failures name the corpus file.
void PrintTo(const RealFile& file, std::ostream* os) {
  *os << file.name;
}

class RealFiles : public testing::TestWithParam<RealFile> {};

TEST_P(RealFiles, VideoSamplesDecodeAsAnnexB) {
  TempDir dir;
  CheckVideoTrack(CorpusFile(GetParam().name), dir.path());
}

TEST_P(RealFiles, AacFramesDecodeAsAdts) {
  // Files with no AAC track are reported as skipped, not passed.
  if (GetParam().aacSampleRate == 0) GTEST_SKIP() << "no AAC track";
  TempDir dir;
  CheckAacTrack(CorpusFile(GetParam().name), dir.path(), GetParam().aacSampleRate, GetParam().aacChannels);
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealFiles,
                         testing::Values(RealFile{"gpmf-parser_hero7.mp4", 48000, 2},
                                         RealFile{"gpmf-parser_karma.mp4", 48000, 2},
                                         RealFile{"gpmf-parser_max-heromode.mp4", 48000, 2},
                                         RealFile{"immich-test-assets_samsung-one-ui-6.embedded.mp4", 48000, 2},
                                         RealFile{"metadata-extractor-images_Issue_515_java.mp4", 44100, 2},
                                         RealFile{"metadata-extractor-images_ftyp3gp5.mp4", 48000, 2},
                                         RealFile{"metadata-extractor-images_with-gps.mp4", 48000, 2},
                                         RealFile{"metadata-extractor-images_with-gps.mov", 44100, 1},
                                         RealFile{"metadata-extractor-images_sample_iPod.m4v", 44100, 2},
                                         RealFile{"lychee_train.mov", 0, 0}),
                         [](const testing::TestParamInfo<RealFile>& info) {
                           std::string name;
                           // Characters that are not alphanumeric become '_', so
                           // "gpmf-parser_hero7.mp4" gives the test name suffix
                           // "gpmf_parser_hero7_mp4".
                           for (const char* p = info.param.name; *p; ++p) name += isalnum(*p) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace media::mp4
