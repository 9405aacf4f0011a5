// What a save sends to ffmpeg: the surviving video frames with their decode
// and display times, and the sound with the times it plays at, merged in
// playing order and written as one timestamped stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/FrameInfo.h"
#include "mp4/IndexedHead.h"
#include "mp4/Mp4FrameExtractor.h"
#include "mp4/Mp4RepairConfig.h"

namespace media::mp4 {

// A piece of sound and where it plays, in samples at the track's rate.
struct AudioPiece {
  FrameInfo frame;
  int64_t startSample = 0;
  int64_t samples = 0;
};

// The sound pieces played one after another from the start: AAC frames of
// 1024 samples, PCM pieces by their whole sample frames.
std::vector<AudioPiece> BackToBack(const Mp4RepairConfig& config, const std::vector<FrameInfo>& audio);

class RepairedStreamFeed {
 public:
  // extractor must already be set to the damaged file; it reads the frames,
  // and its pause, stop and progress hold for the feed.
  RepairedStreamFeed(const Mp4RepairConfig& config, Mp4FrameExtractor& extractor, std::string damagedPath)
      : config_(config), extractor_(extractor), damagedPath_(std::move(damagedPath)) {}

  // Works out the video frames' times: their display order from their
  // picture order counts (read from the frames' first bytes). False when
  // the damaged file cannot be read or stop was set meanwhile.
  bool prepareVideo(const std::vector<FrameInfo>& video, const std::atomic<bool>& stop);
  // For each video frame, where it is decoded on the shown timeline, in
  // frame periods (see PresentationTimeline::decodeSlots).
  const std::vector<int64_t>& decodeSlots() const { return decodeSlots_; }
  // The first frame is one a decoder cannot start at: what lay in front of
  // it was lost. False when the frames' kinds are not known.
  bool startLost() const { return startLost_; }
  // The sound, timed in the same frame periods (frame 0 decoded at 0).
  void setAudio(const std::vector<AudioPiece>& audio);

  // Writes the whole stream into fd (one complete stream per call; a retry
  // calls again). Returns the extractor's result code; kWriteFailed when the
  // reader went away before the end (see readerWentAway()).
  int writeTo(int fd);
  bool readerWentAway() const { return readerGone_; }

  // The same frames and times as an index into the damaged file itself (see
  // IndexedHead.h), for a save that reads them in place. Empty when they
  // cannot be described that way: frames that must be rewritten on the
  // way, times an index cannot hold (sound with gaps in fixed-size PCM,
  // pictures shown before the start), no sample entry to describe them with.
  std::vector<IndexedTrack> indexedTracks() const;
  bool hasAudio() const { return hasAudio_; }
  // Whether the piped stream carries the sound: it cannot carry every codec
  // (E-AC-3, ALAC); writeTo() then leaves the sound out.
  bool pipeCarriesSound() const;

 private:
  struct Item {
    bool video = false;
    size_t index = 0;  // into video_ or audio_
    double seconds = 0;
  };

  const Mp4RepairConfig& config_;
  Mp4FrameExtractor& extractor_;
  std::string damagedPath_;
  std::vector<FrameInfo> video_;
  std::vector<AudioPiece> audio_;
  std::vector<int64_t> decodeTicks_;
  std::vector<int64_t> presentationTicks_;
  std::vector<bool> keys_;
  std::vector<int64_t> decodeSlots_;
  std::vector<FrameInfo> order_;  // everything to copy, in writing order
  std::vector<Item> items_;       // what each entry of order_ is
  int tickNum_ = 1;
  int tickDen_ = 25;
  bool hasAudio_ = false;
  bool startLost_ = false;
  bool readerGone_ = false;
};

}  // namespace media::mp4
