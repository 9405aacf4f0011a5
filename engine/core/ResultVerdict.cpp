/*
 * Turns the facts measured about a repaired file into a single Verdict. The checks run in a fixed
 * order, and the first one that matches decides. A missing video comes first, then a decoder that
 * cannot be used or produced no pictures, then an advanced repair that rebuilt almost nothing from
 * a large file, then a majority of broken pictures. A few broken pictures keep the file with a
 * warning, and otherwise a default Verdict is returned.
 */
#include "ResultVerdict.h"

namespace kq {

namespace {

constexpr const char* kNoVideo = "the repaired file holds no playable video: ";
constexpr const char* kSampleAdvice =
    "the sample does not seem to fit this file (use a clip from the same camera, shot with the same settings)";
// A file this large holds many pictures; a result with one or two of them
// kept almost nothing.
constexpr int64_t kLargeDamagedFile = 2 << 20;
constexpr int kAlmostNoPictures = 2;

std::string pictures(int count) {
  return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

// Rounds to the nearest tenth of a MiB by adding half a MiB before the shift. For example,
// 3,000,000 bytes gives 30,524,288 >> 20 = 29 tenths, which prints as "2.9 MB".
std::string megabytes(int64_t bytes) {
  const int64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

Verdict failed(std::string text) {
  return {VerdictKind::kFailed, std::move(text)};
}

std::string undecodable(const DecodeHealth& health) {
  return std::to_string(health.framesBad) + " of the first " + std::to_string(health.framesTried) +
         " pictures of the repaired video do not decode";
}

}  // namespace

Verdict JudgeResult(const ResultFacts& facts) {
  const DecodeHealth& health = facts.decoding;
  if (!health.hasVideo) {
    // A file with no video, where none was expected (such as a sound-only source), is not judged.
    if (!facts.videoExpected) return {};
    return failed(std::string(kNoVideo) + (facts.advanced ? "no video could be rebuilt from the damaged file"
                                                          : "ffmpeg could not read the damaged file's video; if its "
                                                            "header or index is gone, an advanced repair with a "
                                                            "sample from the same camera may help"));
  }
  // A kind of video this system cannot decode may still play elsewhere:
  // nothing here can judge it.
  if (health.noDecoder) return {};
  if (health.setUpRefused)
    return failed(std::string(kNoVideo) + "the decoder refuses its set-up" +
                  (facts.advanced ? ": " + std::string(kSampleAdvice) : std::string()));
  if (health.picturesDecoded == 0) {
    if (health.videoPackets == 0) return failed(std::string(kNoVideo) + "its video stream holds no pictures");
    // Video packets were read but none was tried, so every one was lead-in skipped while waiting
    // for a key packet.
    if (health.framesTried == 0)
      return failed(std::string(kNoVideo) + "none of its first " + pictures(health.videoPackets) +
                    " is a key picture the decoder can start from: " +
                    (facts.advanced ? "no key picture survived in the damaged file, or " + std::string(kSampleAdvice)
                                    : "no key picture survived in the damaged file"));
    return failed(undecodable(health) + ": " +
                  (facts.advanced ? kSampleAdvice : "the damaged file's video is too broken to play"));
  }
  // Requires the whole file to have been read, so that videoPackets is its full count. For
  // example, 2 pictures recovered from a 50 MiB damaged file fail here.
  if (facts.advanced && health.reachedEnd && health.videoPackets <= kAlmostNoPictures &&
      facts.damagedBytes >= kLargeDamagedFile) {
    // An unusedBytes of -1 (not reported) never counts as mostly unused. For example, 30 unused of
    // 50 MiB gives 60 >= 50, which is true.
    const bool mostUnused = facts.unusedBytes >= 0 && facts.unusedBytes * 2 >= facts.damagedBytes;
    return failed("only " + pictures(health.videoPackets) + " could be recovered from " +
                  megabytes(facts.damagedBytes) + " of damaged data: " +
                  (mostUnused ? "most of it matched nothing in the sample: little video survived, " +
                                    std::string(kSampleAdvice) + ", or its video is of a kind the repair cannot read"
                              : "little of its video survived, or it is of a kind the repair cannot read"));
  }
  if (SampleLooksWrong(health))
    return failed(undecodable(health) + ": " +
                  (facts.advanced ? kSampleAdvice : "the damaged file's video is too broken to play"));
  // Reached only with at most half the tried pictures bad, or with fewer than 5 tried.
  if (health.framesBad > 0)
    return {VerdictKind::kKeptWithWarning,
            std::to_string(health.framesBad) + " of the first " + std::to_string(health.framesTried) +
                " pictures of the repaired video decode with errors: parts of it may show damage"};
  return {};
}

}  // namespace kq
