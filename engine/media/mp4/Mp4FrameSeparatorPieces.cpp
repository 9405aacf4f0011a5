// A large file is walked in pieces side by side, one thread each. Piece i
// starts at its own offset with nothing learned, like a walk behind junk,
// and the piece before it walks on past that offset until it takes a video
// frame that piece i took too. From that frame on both walks are in the
// same state (a frame resets what the walk carries from item to item), so
// piece i's lists hold from there. Only the frame sizes each walk learned
// differ: the first piece takes a meeting once the later pieces' size-gate
// verdicts, replayed with the sizes it learned itself, all come out the
// same. Where the pieces never meet, the earlier one walks on to the end of
// the file, as a walk in one piece would.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "mp4/Mp4FrameSeparator.h"

namespace media::mp4 {

namespace {

constexpr unsigned kFramesBeforeRetry = 32;

}  // namespace

struct Mp4FrameSeparator::ScanPieces {
  struct Piece {
    uint64_t begin = 0;
    uint64_t nominalEnd = 0;  // where the next piece begins
    Mp4FrameSeparator* separator = nullptr;
    std::unique_ptr<Mp4FrameSeparator> owned;
    std::thread thread;
    std::atomic<uint64_t> reached{0};
    // The pieces this one may still meet start here.
    size_t nextToMeet = 0;
    // Frames the first piece walks before it tries a meeting again that
    // the pieces' learning did not allow.
    unsigned framesBeforeRetry = 0;
    // Set when the walk ended. Its lists count up to validEnd, where the
    // successor's take over; a walk to the end of the file has none.
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    uint64_t validEnd = UINT64_MAX;
    size_t successor = SIZE_MAX;

    void finish() {
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      changed.notify_all();
    }
    void waitFinished() {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return finished; });
    }
  };
  std::vector<std::unique_ptr<Piece>> list;
  uint64_t start = 0;
};

unsigned Mp4FrameSeparator::DefaultScanPieces() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

void Mp4FrameSeparator::notePieceProgress(ScanPieces& pieces, size_t index, uint64_t offset) {
  pieces.list[index]->reached.store(offset, std::memory_order_relaxed);
}

// Progress as an offset into the file: the bytes walked in each piece's own
// stretch, as if one walk had covered them all.
uint64_t Mp4FrameSeparator::piecesProgressOffset(const ScanPieces& pieces) {
  uint64_t done = 0;
  for (const auto& piece : pieces.list) {
    const uint64_t reached = piece->reached.load(std::memory_order_relaxed);
    if (reached > piece->begin) done += std::min(reached, piece->nominalEnd) - piece->begin;
  }
  return pieces.start + done;
}

bool Mp4FrameSeparator::meetsNextPiece(ScanPieces& pieces, size_t index, uint64_t offset, uint32_t size) {
  ScanPieces::Piece& me = *pieces.list[index];
  while (me.nextToMeet < pieces.list.size() && offset >= pieces.list[me.nextToMeet]->begin) {
    ScanPieces::Piece& other = *pieces.list[me.nextToMeet];
    other.waitFinished();
    // Its lists end before here: one of the pieces after it holds here.
    if (offset >= other.validEnd) {
      ++me.nextToMeet;
      continue;
    }
    const std::vector<FrameInfo>& frames = other.separator->videoFrames_;
    const auto found = std::lower_bound(frames.begin(), frames.end(), offset,
                                        [](const FrameInfo& frame, uint64_t at) { return frame.offset < at; });
    if (found == frames.end() || found->offset != offset || found->size != size) return false;
    // Only the first piece knows the sizes one walk would have learned by
    // now; the others meet on the frame alone and are checked from here.
    if (index == 0) {
      if (me.framesBeforeRetry > 0) {
        --me.framesBeforeRetry;
        return false;
      }
      if (!chainHoldsFrom(pieces, me.nextToMeet, offset)) {
        me.framesBeforeRetry = kFramesBeforeRetry;
        return false;
      }
    }
    me.validEnd = offset;
    me.successor = me.nextToMeet;
    return true;
  }
  return false;
}

// Replays the learning events of the pieces that would hold the lists from
// offset on, with the sizes this walk has learned: each gate verdict must
// come out as the piece had it.
bool Mp4FrameSeparator::chainHoldsFrom(const ScanPieces& pieces, size_t first, uint64_t offset) const {
  uint64_t idrMax = learnedIdrMax_;
  uint64_t nonIdrMax = learnedNonIdrMax_;
  uint64_t from = offset;
  for (size_t i = first; i != SIZE_MAX;) {
    const ScanPieces::Piece& piece = *pieces.list[i];
    const std::vector<LearningEvent>& events = piece.separator->learningEvents_;
    auto event = std::upper_bound(events.begin(), events.end(), from,
                                  [](uint64_t at, const LearningEvent& e) { return at < e.position; });
    for (; event != events.end() && event->position <= piece.validEnd; ++event) {
      if (event->verdict) {
        if (passesSizeGate(event->size, event->key, idrMax, nonIdrMax) != event->admitted) return false;
      } else {
        uint64_t& largest = event->key ? idrMax : nonIdrMax;
        largest = std::max(largest, std::min(event->size, kMaxFrameBytes));
      }
    }
    from = piece.validEnd;
    i = piece.successor;
  }
  return true;
}

namespace {

template <typename T>
void AppendWithin(std::vector<T>* to, const std::vector<T>& from, uint64_t begin, uint64_t end) {
  for (const T& item : from)
    if (item.offset >= begin && item.offset < end) to->push_back(item);
}

template <typename T>
void DropFrom(std::vector<T>* items, uint64_t end) {
  items->erase(std::remove_if(items->begin(), items->end(), [end](const T& item) { return item.offset >= end; }),
               items->end());
}

}  // namespace

void Mp4FrameSeparator::scanInPieces(uint64_t begin) {
  ScanPieces pieces;
  pieces.start = begin;
  const uint64_t length = fileSize_ - begin;
  const uint64_t count = std::min<uint64_t>(scanPieces_, std::max<uint64_t>(1, length / minPieceBytes_));
  for (uint64_t i = 0; i < count; ++i) {
    auto piece = std::make_unique<ScanPieces::Piece>();
    piece->begin = begin + length * i / count;
    piece->nominalEnd = begin + length * (i + 1) / count;
    piece->reached.store(piece->begin);
    piece->nextToMeet = static_cast<size_t>(i) + 1;
    pieces.list.push_back(std::move(piece));
  }
  pieces.list[0]->separator = this;
  for (size_t i = 1; i < pieces.list.size(); ++i) {
    ScanPieces::Piece& piece = *pieces.list[i];
    piece.owned = std::make_unique<Mp4FrameSeparator>(config_);
    Mp4FrameSeparator& walk = *piece.owned;
    walk.filePath_ = filePath_;
    walk.fileSize_ = fileSize_;
    walk.soundEnd_ = soundEnd_;
    walk.windowSize_ = windowSize_;
    walk.scanPieces_ = 1;
    walk.parent_ = this;
    walk.keepSkippedRegions_ = true;
    walk.keepLearningEvents_ = true;
    walk.resetForScan();
    walk.runningFlag_.store(true);
    piece.separator = &walk;
  }
  // Later pieces first: each waits only for pieces behind it.
  for (size_t i = pieces.list.size() - 1; i >= 1; --i) {
    ScanPieces::Piece& piece = *pieces.list[i];
    try {
      piece.thread = std::thread([&pieces, &piece, i] {
        try {
          piece.separator->walkFrom(piece.begin, &pieces, i);
        } catch (...) {
          // A piece that could not walk meets nobody; the piece before it walks on.
          piece.validEnd = 0;
        }
        piece.finish();
      });
    } catch (const std::system_error&) {
      piece.validEnd = 0;
      piece.finish();
    }
  }
  const auto joinAll = [&pieces] {
    pieces.list[0]->finish();
    for (auto& piece : pieces.list)
      if (piece->thread.joinable()) piece->thread.join();
  };
  bool walked = false;
  try {
    walked = walkFrom(begin, &pieces, 0);
  } catch (...) {
    stop();  // the other pieces end at their next step
    joinAll();
    throw;
  }
  joinAll();
  if (!walked || interrupted()) return;  // a stop keeps what the first piece found

  // The first piece's own lists hold up to where it met its successor; then
  // each successor's from the frame it was met at.
  ScanPieces::Piece* current = pieces.list[0].get();
  DropFrom(&videoFrames_, current->validEnd);
  DropFrom(&audioFrames_, current->validEnd);
  DropFrom(&telemetryFrames_, current->validEnd);
  DropFrom(&otherPictureFrames_, current->validEnd);
  while (current->successor != SIZE_MAX) {
    const uint64_t from = current->validEnd;
    current = pieces.list[current->successor].get();
    ++piecesJoined_;
    const Mp4FrameSeparator& walk = *current->separator;
    AppendWithin(&videoFrames_, walk.videoFrames_, from, current->validEnd);
    AppendWithin(&audioFrames_, walk.audioFrames_, from, current->validEnd);
    AppendWithin(&telemetryFrames_, walk.telemetryFrames_, from, current->validEnd);
    AppendWithin(&otherPictureFrames_, walk.otherPictureFrames_, from, current->validEnd);
    for (const auto& [offset, bytes] : walk.skippedRegions_) {
      if (offset < from || offset >= current->validEnd) continue;
      skipped_.bytes += bytes;
      ++skipped_.regions;
      if (skippedRegionCallback_) skippedRegionCallback_(offset, bytes);
    }
  }
}

}  // namespace media::mp4
