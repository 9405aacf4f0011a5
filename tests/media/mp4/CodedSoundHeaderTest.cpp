// The sizes MP3, AC-3 and E-AC-3 frame headers state: raw streams that
// ffmpeg writes at several rates are walked by those sizes alone, and every
// step must land where ffprobe finds the next packet.
#include <gtest/gtest.h>

#include <ostream>

#include "mp4/CodedSound.h"
#include "mp4/Mp4RepairConfig.h"
#include "support/PacketProbe.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;
using media::mp4::AudioCodec;

// One encoded test stream. codec is the path StatedFrameSize reads it with, and extension picks
// both the output container and the file name.
struct Stream {
  const char* name;
  AudioCodec codec;
  std::vector<std::string> encode;  // after the source
  const char* extension;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Stream& value, std::ostream* os) {
  *os << value.name;
}

class StatedFrameSizes : public ::testing::TestWithParam<Stream> {};

TEST_P(StatedFrameSizes, LeadFromPacketToPacket) {
  const Stream& stream = GetParam();
  TempDir dir;
  const std::string path = dir.file(std::string("sound.") + stream.extension);
  // A two-second 440 Hz tone with noise from ffmpeg's lavfi source, encoded with the stream's own
  // arguments.
  std::vector<std::string> args = {"-f", "lavfi", "-i", "aevalsrc=exprs='0.3*sin(2*PI*440*t)+0.1*(2*random(0)-1)'",
                                   "-t", "2"};
  args.insert(args.end(), stream.encode.begin(), stream.encode.end());
  args.push_back(path);
  MakeMedia(args);
  const std::vector<ProbedPacket> packets = ProbePackets(path);
  // More than 20 packets guarantees that packets[1], used below, exists.
  ASSERT_GT(packets.size(), 20u);
  const std::vector<uint8_t> bytes = ReadFile(path);
  for (const ProbedPacket& packet : packets) {
    // Keeps packet.pos inside the file before it is used as a pointer offset and a remaining
    // length.
    ASSERT_LT(packet.pos, bytes.size());
    const uint32_t stated =
        media::mp4::StatedFrameSize(stream.codec, bytes.data() + packet.pos, bytes.size() - packet.pos);
    // The stated size must equal ffprobe's packet size, so a walk that steps by stated sizes lands
    // on each next packet.
    ASSERT_EQ(stated, packet.size) << stream.name << " at " << packet.pos;
  }
  // A frame of another of the three codecs states nothing here.
  const AudioCodec other = stream.codec == AudioCodec::kMp3 ? AudioCodec::kAc3 : AudioCodec::kMp3;
  EXPECT_EQ(media::mp4::StatedFrameSize(other, bytes.data() + packets[1].pos, bytes.size() - packets[1].pos), 0u);
}

// The MP3 rates cover MPEG-1, MPEG-2 and MPEG-2.5 sampling. -id3v2_version 0 and -write_xing 0
// keep a tag and an info frame out of the file. Layer II from the mp2 encoder goes through the
// kMp3 path.
INSTANTIATE_TEST_SUITE_P(
    Rates, StatedFrameSizes,
    ::testing::Values(
        Stream{"mp3_mpeg1_44k_stereo",
               AudioCodec::kMp3,
               {"-ar", "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "0", "-write_xing",
                "0"},
               "mp3"},
        Stream{
            "mp3_mpeg2_22k_mono_vbr",
            AudioCodec::kMp3,
            {"-ar", "22050", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "4", "-id3v2_version", "0", "-write_xing", "0"},
            "mp3"},
        Stream{
            "mp3_mpeg25_8k",
            AudioCodec::kMp3,
            {"-ar", "8000", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "16k", "-id3v2_version", "0", "-write_xing", "0"},
            "mp3"},
        Stream{"mp2_48k", AudioCodec::kMp3, {"-ar", "48000", "-ac", "2", "-c:a", "mp2", "-b:a", "256k"}, "mp2"},
        Stream{"ac3_44k", AudioCodec::kAc3, {"-ar", "44100", "-ac", "2", "-c:a", "ac3", "-b:a", "192k"}, "ac3"},
        Stream{"ac3_32k_mono", AudioCodec::kAc3, {"-ar", "32000", "-ac", "1", "-c:a", "ac3", "-b:a", "96k"}, "ac3"},
        Stream{
            "eac3_48k_5_1", AudioCodec::kEac3, {"-ar", "48000", "-ac", "6", "-c:a", "eac3", "-b:a", "384k"}, "eac3"}),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

}  // namespace
