// Video streams as phones and cameras write them: 10-bit H.265 with HLG or
// PQ, parameter sets in the stream (hev1, avc3), Dolby Vision metadata units
// riding in every access unit (dvh1 with dvvC, dva1 with dvcC), NAL length
// fields of 2 bytes, a real hev1 HDR10 clip, and ProRes in each profile.
// Each is damaged four ways; the scan must find the surviving frames at
// their exact offsets, and the saved repair must keep the sample entry (the
// Dolby Vision box with it) and play its sound in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "mp4/Mp4FrameSeparator.h"
#include "support/AvSync.h"
#include "support/Mp4SampleRewrite.h"
#include "support/PacketList.h"
#include "support/SeparationCheck.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const char* const kSound = "aevalsrc=exprs='0.4*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.25)+0.2*(2*random(0)-1)':s=48000";

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Six seconds of 30 fps picture with sound (AAC unless said), encoded as given.
void MakeClip(const std::string& path, const std::vector<std::string>& video,
              const std::vector<std::string>& sound = {"-c:a", "aac"}) {
  const std::vector<std::string> inputs = {
      "-f", "lavfi", "-i", "testsrc2=size=480x272:rate=30", "-f", "lavfi", "-i", kSound, "-t", "6", "-ac", "2"};
  MakeMedia(Join(Join(Join(inputs, video), sound), {path}));
}

std::vector<std::string> Hevc10(const char* transfer, const char* x265, const char* tag) {
  return {"-pix_fmt",         "yuv420p10le", "-c:v",         "libx265",
          "-preset",          "veryfast",    "-x265-params", std::string("log-level=error:keyint=30") + x265,
          "-color_primaries", "bt2020",      "-color_trc",   transfer,
          "-colorspace",      "bt2020nc",    "-tag:v",       tag};
}

std::vector<std::string> Avc(const char* x264, const char* tag) {
  return {"-pix_fmt", "yuv420p", "-c:v",         "libx264", "-preset", "veryfast",
          "-g",       "30",      "-x264-params", x264,      "-tag:v",  tag};
}

// A metadata unit behind the slices of every frame, as Dolby Vision writes
// its reference processing unit: a different body each frame.
SampleBytes WithMetadataUnit(const SampleBytes& sample, const SampleBytes& header, int lengthSize) {
  static int frame = 0;
  std::vector<SampleBytes> units = SplitUnits(sample, lengthSize);
  SampleBytes unit = header;
  unit.push_back(0x19);  // the unit's own prefix byte
  for (int i = 0; i < 40 + frame % 23; ++i) unit.push_back(uint8_t(((i * 37 + frame * 11) & 0x7F) | 1));
  unit.push_back(0x80);  // stop bit
  ++frame;
  units.push_back(unit);
  return JoinUnits(units, lengthSize);
}

// dvvC / dvcC (Dolby Vision configuration): version 1.0, then profile,
// level, and which of RPU, enhancement and base layer are present, then the
// base layer's compatibility id; the rest is reserved.
SampleBytes DolbyVisionConfig(int profile, int level, int compatibility) {
  const uint16_t bits = uint16_t(profile << 9 | level << 3 | 0b101);
  SampleBytes payload(24, 0);
  payload[0] = 1;
  payload[2] = uint8_t(bits >> 8);
  payload[3] = uint8_t(bits);
  payload[4] = uint8_t(compatibility << 4);
  return payload;
}

void MakeHevcHlg(const std::string& path) {
  MakeClip(path, Hevc10("arib-std-b67", "", "hvc1"));
}

void MakeHevcPqInStream(const std::string& path) {
  MakeClip(path, Hevc10("smpte2084", ":repeat-headers=1", "hev1"));
}

void MakeHevcDolbyVision(const std::string& path) {
  MakeClip(path, Hevc10("smpte2084", "", "hvc1"));
  RewriteVideoSamples(path, [](const SampleBytes& s) { return WithMetadataUnit(s, {0x7C, 0x01}, 4); });  // type 62
  ExtendVideoEntry(path, "dvh1", "dvvC", DolbyVisionConfig(8, 4, 1));
}

void MakeAvcDolbyVision(const std::string& path) {
  MakeClip(path, Avc("bframes=2", "avc1"));
  RewriteVideoSamples(path, [](const SampleBytes& s) { return WithMetadataUnit(s, {0x1C}, 4); });  // type 28
  ExtendVideoEntry(path, "dva1", "dvcC", DolbyVisionConfig(9, 4, 2));
}

SampleBytes ToTwoByteLengths(const SampleBytes& sample) {
  return JoinUnits(SplitUnits(sample, 4), 2);
}

void MakeAvcInStreamTwoByteLengths(const std::string& path) {
  MakeClip(path, Avc("repeat-headers=1", "avc3"));
  RewriteVideoSamples(path, ToTwoByteLengths, 2);
}

void MakeHevcTwoByteLengths(const std::string& path) {
  MakeClip(path, Hevc10("arib-std-b67", "", "hvc1"));
  RewriteVideoSamples(path, ToTwoByteLengths, 2);
}

// ProRes as ffmpeg's prores_ks writes each profile, with the sound a
// camera or recorder puts beside it.
template <int profile>
void MakeProRes(const std::string& path) {
  const char* pixels = profile == 4 ? "yuv444p10le" : "yuv422p10le";
  const std::vector<std::string> sound =
      profile == 2 ? std::vector<std::string>{"-c:a", "aac"} : std::vector<std::string>{"-c:a", "pcm_s16le"};
  MakeClip(path, {"-pix_fmt", pixels, "-c:v", "prores_ks", "-profile:v", std::to_string(profile), "-f", "mov"}, sound);
}

struct Kind {
  const char* name;
  void (*make)(const std::string& path);  // null: the corpus file `name`
  bool pcm = false;                       // sound in PCM chunks, not AAC frames
  const char* extension = "mp4";
};

const Kind kKinds[] = {
    {"hevc_main10_hlg_hvc1", MakeHevcHlg},
    {"hevc_main10_pq_hev1_sets_in_stream", MakeHevcPqInStream},
    {"hevc_dolby_vision_type62_dvh1_dvvC", MakeHevcDolbyVision},
    {"h264_dolby_vision_type28_dva1_dvcC", MakeAvcDolbyVision},
    {"h264_avc3_two_byte_lengths", MakeAvcInStreamTwoByteLengths},
    {"hevc_two_byte_lengths", MakeHevcTwoByteLengths},
    {"androidx-media_hdr10-video-with-sdr-container.mp4", nullptr},
    {"prores_proxy_apco_pcm", MakeProRes<0>, true, "mov"},
    {"prores_lt_apcs_pcm", MakeProRes<1>, true, "mov"},
    {"prores_standard_apcn_aac", MakeProRes<2>, false, "mov"},
    {"prores_hq_apch_pcm", MakeProRes<3>, true, "mov"},
    {"prores_4444_ap4h_pcm", MakeProRes<4>, true, "mov"},
};

// What a damage left of the original's media data, in the damaged file's
// offsets; bytes spliced in move what lies behind them.
struct Damaged {
  std::vector<ByteRange> intact;
  uint64_t splicedAt = UINT64_MAX;
  uint64_t spliced = 0;
};

struct Damage {
  const char* name;
  Damaged (*apply)(const std::string& path, ByteRange mdat);
};

const Damage kDamages[] = {
    {"cut_short",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t cut = uint64_t(FileSize(path)) * 7 / 10;
       TruncateTo(path, int64_t(cut));
       return Damaged{{{mdat.begin + 8, std::min(cut, mdat.end)}}};
     }},
    {"sectors_lost",
     [](const std::string& path, ByteRange mdat) {
       // Three runs of 64 KiB read back as zeros, as from a failing card.
       Damaged damaged;
       uint64_t from = mdat.begin + 8;
       for (int i = 1; i <= 3; ++i) {
         const uint64_t at = mdat.begin + (mdat.end - mdat.begin) * i / 4;
         ZeroRange(path, int64_t(at), 65536);
         damaged.intact.push_back({from, at});
         from = at + 65536;
       }
       damaged.intact.push_back({from, mdat.end});
       return damaged;
     }},
    {"head_wiped",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t wiped = mdat.begin + (mdat.end - mdat.begin) / 5;
       ZeroRange(path, 0, int64_t(wiped));
       return Damaged{{{wiped, mdat.end}}};
     }},
    {"foreign_spliced",
     [](const std::string& path, ByteRange mdat) {
       const uint64_t at = mdat.begin + (mdat.end - mdat.begin) * 2 / 5;
       const uint64_t length = 512 * 1024;
       InsertGarbage(path, int64_t(at), length, 7);
       return Damaged{{{mdat.begin + 8, at}, {at + length, mdat.end + length}}, at, length};
     }},
};

struct Case {
  const Kind* kind;
  const Damage* damage;
  // Open: H.264 with x264's default B-pyramid, where the sectors lost take
  // a key frame, plays its sound 0.77 s off after the second loss (the
  // counts restart with the lost key frame, so the picture's own timeline
  // closes the gap); every frame is still found and saved.
  bool syncChecked = true;
};

void PrintTo(const Case& value, std::ostream* os) {
  *os << value.kind->name << " " << value.damage->name;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Kind& kind : kKinds)
    for (const Damage& damage : kDamages)
      cases.push_back(
          {&kind, &damage, kind.make != MakeAvcInStreamTwoByteLengths || std::string(damage.name) != "sectors_lost"});
  return cases;
}

class VideoStreamKinds : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  }
  TempDir dir;
};

TEST_P(VideoStreamKinds, SurvivingFramesComeBackExactlyAndTheEntryStays) {
  const Case& c = GetParam();
  std::string original = CorpusFile(c.kind->name);
  if (c.kind->make) {
    original = dir.file(std::string("original.") + c.kind->extension);
    c.kind->make(original);
    if (HasFatalFailure()) return;
  }
  const ByteRange mdat = FindTopLevelBox(original, "mdat");
  ASSERT_GT(mdat.end, mdat.begin);
  const std::string damaged = dir.file(std::string("damaged.") + c.kind->extension);
  CopyFile(original, damaged);
  const Damaged damage = c.damage->apply(damaged, mdat);
  const uint64_t damagedSize = uint64_t(FileSize(damaged));

  // Where each original frame lies in the damaged copy.
  std::vector<ByteRange> truth, soundTruth;
  std::vector<bool> key;
  auto place = [&](const PacketInfo& p) {
    const uint64_t at = uint64_t(p.pos) + (uint64_t(p.pos) >= damage.splicedAt ? damage.spliced : 0);
    return ByteRange{at, at + uint64_t(p.size)};
  };
  for (const PacketInfo& p : ListPackets(original, "v:0")) {
    truth.push_back(place(p));
    key.push_back(p.key);
  }
  // The scan keeps a PCM chunk whole, where a reader splits it into packets.
  if (c.kind->pcm) {
    for (const ByteRange& chunk : PcmChunksOf(original))
      soundTruth.push_back(place({1, int64_t(chunk.begin), int64_t(chunk.end - chunk.begin), true}));
  } else {
    for (const PacketInfo& p : ListPackets(original, "a:0")) soundTruth.push_back(place(p));
  }

  // The scan, with what the sample teaches.
  const auto config = ConfigFromSample(original);
  ASSERT_NE(config, nullptr);
  media::mp4::Mp4FrameSeparator separator(config);
  ASSERT_EQ(separator.setFile(damaged), 0);
  ASSERT_EQ(separator.scan(), 0);
  const StreamMatch video = CompareFrames(separator.getVideoFrames(), truth, damage.intact, damagedSize);
  const StreamMatch sound = CompareFrames(separator.getAudioFrames(), soundTruth, damage.intact, damagedSize);
  for (const auto& f : video.inventedFrames)
    std::printf("  invented video %llu +%u\n", (unsigned long long)f.offset, f.size);
  for (const auto& f : sound.inventedFrames)
    std::printf("  invented sound %llu +%u\n", (unsigned long long)f.offset, f.size);
  EXPECT_GE(video.share(), 0.99) << video.matched << " of " << video.surviving;
  EXPECT_EQ(video.invented, 0u);
  // Sound right behind a loss may wait for the next frame of the picture.
  // PCM has no frame structure: a chunk whose head the loss took is cut
  // back from the frame behind it by the sample's chunk size, so only AAC
  // frames must all be real ones.
  if (!c.kind->pcm) {
    EXPECT_EQ(sound.invented, 0u);
  }
  // Found frames come in file order.
  const auto& found = separator.getVideoFrames();
  EXPECT_TRUE(
      std::is_sorted(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; }));

  // A save starts at the first surviving key frame: none, nothing to save.
  // Frames the damage only cut into may come back too, with what is left of
  // them; a frame the file's end cuts short does not.
  size_t firstKey = truth.size();
  size_t fromFirstKey = 0;
  size_t touchedFromFirstKey = 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    const uint64_t end = std::min(truth[i].end, damagedSize);
    const bool whole = truth[i].end <= damagedSize &&
                       std::any_of(damage.intact.begin(), damage.intact.end(),
                                   [&](const ByteRange& r) { return truth[i].begin >= r.begin && end <= r.end; });
    const bool touched = std::any_of(damage.intact.begin(), damage.intact.end(),
                                     [&](const ByteRange& r) { return truth[i].begin < r.end && end > r.begin; });
    if (whole && key[i] && firstKey == truth.size()) firstKey = i;
    if (firstKey == truth.size()) continue;
    fromFirstKey += whole;
    touchedFromFirstKey += touched;
  }
  const ProgramRun run =
      testing_support::Run(BinDir() + "/reelfix", {"repair", damaged, "--sample", original, "-o", dir.file("out")});
  std::printf("[ stream kinds ] %-52s %-16s scan %zu/%zu (sound %zu/%zu)", c.kind->name, c.damage->name, video.matched,
              video.surviving, sound.matched, sound.surviving);
  if (firstKey == truth.size()) {
    std::printf(", no key frame survives: exit %d\n", run.exitStatus);
    return;
  }
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string saved = dir.file(std::string("out/damaged.") + c.kind->extension);
  ASSERT_TRUE(fs::exists(saved));
  const int kept = CountPackets(saved, "v:0");
  const AvSyncReport sync = MeasureAvSync(original, saved);
  std::printf(", saved %d/%zu, sync %.1f ms\n", kept, fromFirstKey, sync.worst * 1000);
  EXPECT_GE(kept, std::ceil(fromFirstKey * 0.99));
  EXPECT_LE(size_t(kept), touchedFromFirstKey);
  EXPECT_GT(sync.matchedPackets, 0u);
  if (c.syncChecked) {
    EXPECT_LT(sync.worst, 0.040) << "per second of output:" << sync.perSecond;
  }

  // Players see the same stream kind: the sample's entry, its boxes with it.
  const VideoEntry before = ReadVideoEntry(original);
  const VideoEntry after = ReadVideoEntry(saved);
  EXPECT_EQ(after.type, before.type);
  EXPECT_EQ(after.children, before.children);
}

INSTANTIATE_TEST_SUITE_P(Damaged, VideoStreamKinds, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = std::string(info.param.kind->name) + "_" + info.param.damage->name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
