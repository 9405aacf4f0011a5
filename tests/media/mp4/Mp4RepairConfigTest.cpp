/*
 * Checks the starting state of a fresh Mp4RepairConfig and WavConfig, and how the raw block sets
 * order and deduplicate their entries. The first test pins both codec values to 1, the frame
 * statistics and picture size to zero, and all four codec configs to unset; the second test
 * inserts byte sequences and reads back the set's order.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {
namespace {

TEST(Mp4RepairConfig, StartsAsAnAvcAndAacProfileWithNothingLearned) {
  const auto config = std::make_shared<Mp4RepairConfig>();
  // 32-bit codec values, H.264 and AAC until a sample says otherwise.
  static_assert(std::is_same_v<std::underlying_type_t<media::mp4::VideoCodec>, int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<media::mp4::AudioCodec>, int32_t>);
  EXPECT_EQ(static_cast<int32_t>(config->videoType), 1);
  EXPECT_EQ(static_cast<int32_t>(config->audioType), 1);
  EXPECT_EQ(config->idrMin + config->idrMax + config->idrAvg, 0u);
  EXPECT_EQ(config->nonIdrMin + config->nonIdrMax + config->nonIdrAvg, 0u);
  EXPECT_EQ(config->pcmChunkSize, 0u);
  EXPECT_EQ(config->frameRate, 0.0);
  EXPECT_EQ(config->width, 0);
  EXPECT_EQ(config->height, 0);
  EXPECT_TRUE(config->audioRawBlocks.empty());
  EXPECT_TRUE(config->videoRawBlocks.empty());
  // Each config is tested as a boolean, so the check passes only if all four are unset.
  EXPECT_FALSE(config->avcConfig || config->hevcConfig || config->aacConfig || config->wavConfig);

  const WavConfig wav;
  EXPECT_EQ(wav.formatTag, 1);
  EXPECT_EQ(wav.dataSize, 0u);
}

TEST(Mp4RepairConfig, RawBlocksAreUniqueAndOrderedAsUnsignedBytes) {
  Mp4RepairConfig config;
  config.videoRawBlocks.insert({0x00, 0x00, 0x01});
  // This repeat leaves the set unchanged, so only four distinct blocks remain.
  config.videoRawBlocks.insert({0x00, 0x00, 0x01});
  config.videoRawBlocks.insert({0x00, 0x00, 0x00});
  config.videoRawBlocks.insert({0x80, 0x00, 0x00});  // above 0x7F as unsigned
  config.videoRawBlocks.insert({0x7F, 0xFF, 0xFF});
  // Copying into a vector captures the set's iteration order, which is its sort order.
  const std::vector<RawBlock> order(config.videoRawBlocks.begin(), config.videoRawBlocks.end());
  // The first byte decides here: 0x80 sorts after 0x7F only when bytes compare as unsigned; a
  // signed comparison would put it first as negative.
  const std::vector<RawBlock> expected = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x01}, {0x7F, 0xFF, 0xFF}, {0x80, 0x00, 0x00}};
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace media::mp4
