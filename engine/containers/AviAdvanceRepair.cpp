#include "AviAdvanceRepair.h"

#include <algorithm>
#include <cstring>

#include "KQPath.h"

using avi::IsFourcc;
using avi::ReadLe32;

namespace {

constexpr int64_t kMaxSampleHeader = 1048576;   // a sample's "movi" list must start before 1 MiB
constexpr int64_t kMoviSearchLimit = 16 << 20;  // headers are far smaller
constexpr size_t kScanWindow = 65536;
constexpr size_t kCopyBlock = 1048576;
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;  // RIFF sizes are 32-bit
constexpr uint32_t kKeyFrameFlag = 0x10;        // AVIIF_KEYFRAME
constexpr int kLoggedResyncs = 20;

bool isStructuralId(const uint8_t* id) {
  return IsFourcc(id, "JUNK") || IsFourcc(id, "idx1") || IsFourcc(id, "LIST") || IsFourcc(id, "RIFF");
}

}  // namespace

void AviAdvanceRepair::CloseFiles() {
  damaged_.close();
  sample_.close();
  ResetResults();
  sampleHeader_.clear();
  sampleHeader_.shrink_to_fit();
  sampleMoviOffset_ = 0;
}

void AviAdvanceRepair::ResetResults() {
  ResetWalk();
  index_.shrink_to_fit();
  moviPosition_ = -1;
  tooLarge_ = false;
}

RepairOutcome AviAdvanceRepair::AnalyzeSampleVideo() {
  sampleMoviOffset_ = 0;
  sampleHeader_.clear();
  if (samplePath_.empty() || !sample_.open(KQPath::ws2s(samplePath_))) {
    KQ_LOG(log_, kError, "Can not open the sample video:", samplePath_);
    return RepairOutcome::kSampleUnusable;
  }
  const int64_t size = sample_.size();
  uint8_t riff[12];
  if (!sample_.readExactly(0, riff, sizeof riff) || !IsFourcc(riff, "RIFF") || !IsFourcc(riff + 8, "AVI ")) {
    KQ_LOG(log_, kError, "The sample is not an AVI file:", samplePath_);
    sample_.close();
    return RepairOutcome::kSampleUnusable;
  }
  // Top-level chunks, padded to even sizes as RIFF prescribes.
  int64_t pos = 12;
  while (pos < size) {
    uint8_t head[12];
    const int64_t got = sample_.readAt(pos, head, sizeof head);
    if (got < 12) break;
    if (IsFourcc(head, "LIST") && IsFourcc(head + 8, "movi")) {
      sampleMoviOffset_ = pos;
      break;
    }
    if (!WaitWhilePaused()) {
      sample_.close();
      return RepairOutcome::kStopped;
    }
    const uint32_t chunkSize = ReadLe32(head + 4);
    pos += 8 + static_cast<int64_t>(chunkSize) + (chunkSize & 1);
  }
  if (sampleMoviOffset_ < 1 || sampleMoviOffset_ >= kMaxSampleHeader) {
    KQ_LOG(log_, kError, "The sample has no movie list within its first MiB:", samplePath_);
    sampleMoviOffset_ = 0;
    sample_.close();
    return RepairOutcome::kSampleUnusable;
  }
  sampleHeader_.resize(static_cast<size_t>(sampleMoviOffset_));
  const bool read = sample_.readExactly(0, sampleHeader_.data(), sampleHeader_.size());
  // The header is all that is needed from the sample.
  sample_.close();
  if (!read) {
    KQ_LOG(log_, kError, "Can not read the sample's header:", samplePath_);
    sampleHeader_.clear();
    return RepairOutcome::kSampleUnusable;
  }
  headerInfo_ = avi::ParseHeader(sampleHeader_);
  return RepairOutcome::kOk;
}

int AviAdvanceRepair::Repair() {
  if (damagedPath_.empty() || samplePath_.empty()) return ResultCode(RepairOutcome::kFailed);
  KQ_LOG(log_, kDebug, "Start ", "Repair");
  ClearStop();
  damaged_.close();
  ResetResults();
  const RepairOutcome sample = AnalyzeSampleVideo();
  if (sample != RepairOutcome::kOk) return ResultCode(sample);

  Notify(10);
  if (!damaged_.open(KQPath::ws2s(damagedPath_))) {
    KQ_LOG(log_, kError, "Can not open the damaged video:", damagedPath_);
    return ResultCode(RepairOutcome::kFailed);
  }
  damagedSize_ = damaged_.size();
  moviPosition_ = LocateMovi();
  Notify(20);

  int64_t start = moviPosition_ >= 0 ? moviPosition_ + 4 : -1;
  if (start < 0 && !IsStopped()) {
    // The first sectors are gone with the header: everything after the
    // damage still comes back when the walk starts at the first chunk found.
    start = Resync(0, damagedSize_);
    KQ_LOG(log_, kInfo, "No movie list found; walking from the first data chunk at:", static_cast<long long>(start));
  }
  if (start >= 0) {
    RebuildIndex(start, true);
    // Without a single key frame, leaving out leading frames would leave out all of them.
    if (!keyFrameSeen_ && droppedLeading_ > 0 && !IsStopped() && !tooLarge_) RebuildIndex(start, false);
  }
  if (droppedLeading_ > 0 && keyFrameSeen_)
    KQ_LOG(log_, kInfo, "Left out leading video frames that need earlier pictures:", droppedLeading_);
  if (resyncs_ > 0) {
    KQ_LOG(log_, kWarning, "Damaged stretches skipped in the movie data:", resyncs_);
    KQ_LOG(log_, kWarning, "Bytes skipped in the movie data:", static_cast<long long>(skippedBytes_));
  }
  KQ_LOG(log_, kInfo, "Chunks indexed:", static_cast<long long>(index_.size()));
  Notify(60);
  Notify(80);
  if (tooLarge_ || index_.empty()) return ResultCode(RepairOutcome::kFailed);
  return ResultCode(RepairOutcome::kOk);
}

int64_t AviAdvanceRepair::LocateMovi() {
  const int64_t limit = std::min(damagedSize_, kMoviSearchLimit);
  std::vector<uint8_t> window(kScanWindow);
  for (int64_t pos = 0; pos + 4 <= limit;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kScanWindow, limit - pos));
    const int64_t got = damaged_.readAt(pos, window.data(), want);
    if (got < 4) break;
    const void* hit = memmem(window.data(), static_cast<size_t>(got), "movi", 4);
    if (hit) return pos + (static_cast<const uint8_t*>(hit) - window.data());
    if (!WaitWhilePaused()) break;
    pos += got - 3;  // codes that straddle two windows are seen in the next one
  }
  return -1;
}

bool AviAdvanceRepair::ReadHead(int64_t pos, ChunkHead& head) const {
  uint8_t bytes[12];
  const int64_t got = damaged_.readAt(pos, bytes, sizeof bytes);
  if (got < 8) return false;
  std::memcpy(head.id, bytes, 4);
  head.size = ReadLe32(bytes + 4);
  head.hasListType = got == 12;
  if (head.hasListType) std::memcpy(head.listType, bytes + 8, 4);
  return true;
}

// Where the chunk ends, its pad byte included; -1 when it runs past the end of
// the file. A pad byte missing at the very end of the file is tolerated.
int64_t AviAdvanceRepair::ChunkEnd(int64_t pos, const ChunkHead& head) const {
  const int64_t dataEnd = pos + 8 + static_cast<int64_t>(head.size);
  if (dataEnd > damagedSize_) return -1;
  return dataEnd + (head.size & 1);
}

bool AviAdvanceRepair::IsBoundary(int64_t pos) const {
  if (pos >= damagedSize_) return pos <= damagedSize_ + 1;
  ChunkHead head;
  if (!ReadHead(pos, head)) return false;
  return avi::IsDataChunkId(head.id) || isStructuralId(head.id);
}

// A chunk is believed when the next one starts where its size says.
bool AviAdvanceRepair::Confirmed(int64_t pos, const ChunkHead& head) const {
  const int64_t next = ChunkEnd(pos, head);
  return next >= 0 && IsBoundary(next);
}

// Inside an unbroken run a chunk whose successor is not where its size says
// is still believed when no other chunk starts within its data: then garbage
// or a damaged id follows it, not a damaged size field of its own.
bool AviAdvanceRepair::BelievedInRun(int64_t pos, const ChunkHead& head) {
  if (Confirmed(pos, head)) return true;
  const int64_t end = ChunkEnd(pos, head);
  return end >= 0 && Resync(pos + 8, end) < 0 && !IsStopped();
}

// Legacy index entries (id, flags, offset, size) repeat a chunk id every 16
// bytes; a real chunk is followed by another id there only when it is 8 bytes long.
bool AviAdvanceRepair::LooksLikeIndexEntries(int64_t pos, const ChunkHead& head) const {
  if (head.size == 8) return false;
  uint8_t id[4];
  return damaged_.readExactly(pos + 16, id, 4) && avi::IsDataChunkId(id);
}

int64_t AviAdvanceRepair::Resync(int64_t from, int64_t limit) {
  limit = std::min(limit, damagedSize_);
  std::vector<uint8_t> window(kScanWindow);
  for (int64_t pos = from; pos + 8 <= limit;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kScanWindow, limit - pos + 3));
    const int64_t got = damaged_.readAt(pos, window.data(), want);
    if (got < 8) break;
    for (int64_t i = 0; i + 4 <= got && pos + i < limit; ++i) {
      const uint8_t* id = window.data() + i;
      if (!avi::IsDataChunkId(id) && !isStructuralId(id)) continue;
      const int64_t candidate = pos + i;
      ChunkHead head;
      if (!ReadHead(candidate, head)) continue;
      const bool found = ((avi::IsDataChunkId(head.id) || IsFourcc(head.id, "JUNK")) && Confirmed(candidate, head) &&
                          !LooksLikeIndexEntries(candidate, head)) ||
                         (IsFourcc(head.id, "idx1") && head.size % 16 == 0) ||
                         (head.hasListType && IsFourcc(head.id, "LIST") &&
                          (IsFourcc(head.listType, "movi") || IsFourcc(head.listType, "rec "))) ||
                         (head.hasListType && IsFourcc(head.id, "RIFF") && IsFourcc(head.listType, "AVIX"));
      if (found) return candidate;
    }
    if (!WaitWhilePaused()) return -1;
    pos += got - 3;
  }
  return -1;
}

void AviAdvanceRepair::ResetWalk() {
  index_.clear();
  runs_.clear();
  moviSize_ = 4;
  videoFrames_ = 0;
  keyFrameSeen_ = false;
  droppedLeading_ = 0;
  resyncs_ = 0;
  skippedBytes_ = 0;
}

void AviAdvanceRepair::RebuildIndex(int64_t start, bool dropLeadingInterFrames) {
  ResetWalk();
  int64_t cursor = start;
  while (cursor < damagedSize_ && !tooLarge_) {
    ChunkHead head;
    if (!ReadHead(cursor, head)) break;
    if ((avi::IsDataChunkId(head.id) || IsFourcc(head.id, "JUNK")) && BelievedInRun(cursor, head)) {
      if (!TakeChunk(cursor, head, dropLeadingInterFrames)) break;
    } else if (head.hasListType &&
               ((IsFourcc(head.id, "LIST") && (IsFourcc(head.listType, "movi") || IsFourcc(head.listType, "rec "))) ||
                (IsFourcc(head.id, "RIFF") && IsFourcc(head.listType, "AVIX")))) {
      cursor += 12;  // OpenDML continues the data in further lists; their chunks join this one
    } else if (IsFourcc(head.id, "idx1")) {
      // The old index follows the data it describes; a cut one ends the data.
      const int64_t end = ChunkEnd(cursor, head);
      if (end < 0) break;
      cursor = end;
    } else if (IsFourcc(head.id, "LIST") && Confirmed(cursor, head)) {
      cursor = ChunkEnd(cursor, head);  // "INFO" and other lists after the data
    } else {
      const int64_t found = Resync(cursor + 1, damagedSize_);
      if (found < 0) {
        if (!IsStopped()) skippedBytes_ += damagedSize_ - cursor;
        break;
      }
      if (resyncs_ < kLoggedResyncs)
        KQ_LOG(log_, kWarning, "Skipped damaged movie data at:", static_cast<long long>(cursor));
      ++resyncs_;
      skippedBytes_ += found - cursor;
      cursor = found;
      continue;
    }
    if (!WaitWhilePaused()) break;
  }
}

// Adds one walked chunk to the output plan; false when the output would pass
// what 32-bit RIFF sizes can describe.
bool AviAdvanceRepair::TakeChunk(int64_t& cursor, const ChunkHead& head, bool dropLeadingInterFrames) {
  const int64_t end = ChunkEnd(cursor, head);
  const int64_t extent = end - cursor;
  const bool isData = avi::IsDataChunkId(head.id);
  const int stream = head.id[1] - '0';
  const bool isVideo = isData && avi::IsVideoChunkId(head.id) && head.id[0] == '0' && stream >= 0 && stream <= 1 &&
                       headerInfo_.streams[stream].isVideo;
  if (isVideo && !keyFrameSeen_) {
    std::vector<uint8_t> probe(std::min<size_t>(head.size, avi::kKeyFrameProbeBytes));
    const bool readable = probe.empty() || damaged_.readExactly(cursor + 8, probe.data(), probe.size());
    if (readable && avi::IsKeyFrame(headerInfo_.streams[stream].codec, probe.data(), probe.size())) {
      keyFrameSeen_ = true;
    } else if (dropLeadingInterFrames) {
      // Decoders cannot show a frame whose reference pictures were lost.
      ++droppedLeading_;
      cursor = end;
      return true;
    }
  }
  const uint64_t entries = index_.size() + (isData ? 1 : 0);
  const uint64_t riffSize = static_cast<uint64_t>(sampleHeader_.size()) + moviSize_ + extent + 8 + 16 * entries;
  if (riffSize > kMaxRiffSize) {
    KQ_LOG(log_, kError, "The repaired AVI would pass 4 GiB, which RIFF sizes can not describe; not written. At:",
           static_cast<long long>(cursor));
    tooLarge_ = true;
    return false;
  }
  if (!runs_.empty() && runs_.back().source + runs_.back().length == cursor)
    runs_.back().length += extent;
  else
    runs_.push_back({cursor, extent});
  if (isData) {
    const bool videoFlag = avi::IsVideoChunkId(head.id);
    index_.push_back({ReadLe32(head.id), videoFlag ? kKeyFrameFlag : 0u, static_cast<uint32_t>(moviSize_), head.size});
    if (videoFlag) ++videoFrames_;
  }
  moviSize_ += static_cast<uint64_t>(extent);
  cursor = end;
  return true;
}

std::wstring AviAdvanceRepair::GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption) {
  if (!damagedPath || !outputFolder) return L"";
  if (IsStopped()) {
    KQ_LOG(log_, kWarning, "Repair was stopped; no repaired video written for:", std::wstring(damagedPath));
    return L"";
  }
  if (index_.empty() || tooLarge_ || sampleHeader_.empty() || !damaged_.isOpen()) {
    KQ_LOG(log_, kError, "Nothing to write for:", std::wstring(damagedPath));
    return L"";
  }
  containers::RepairOutputFile output;
  output.reportFailuresTo(delegate_);
  if (!output.create(outputFolder, KQPath(damagedPath).extension())) {
    KQ_LOG(log_, kError, "Can not create the repaired video in:", std::wstring(outputFolder));
    return L"";
  }

  std::vector<uint8_t> header = sampleHeader_;
  const uint64_t riffSize = header.size() + moviSize_ + 8 + 16 * static_cast<uint64_t>(index_.size());
  avi::PutLe32(header.data() + 4, static_cast<uint32_t>(riffSize));
  if (headerInfo_.standardMainHeader) avi::PutLe32(header.data() + 48, videoFrames_);  // dwTotalFrames
  // The sample's OpenDML super index points into the sample; the rebuilt file
  // has only the legacy index, so those chunks become filler.
  for (size_t at : headerInfo_.superIndexes) std::memcpy(header.data() + at, "JUNK", 4);

  uint8_t listHead[12];
  std::memcpy(listHead, "LIST", 4);
  avi::PutLe32(listHead + 4, static_cast<uint32_t>(moviSize_));
  std::memcpy(listHead + 8, "movi", 4);
  bool ok = output.write(header.data(), header.size()) && output.write(listHead, sizeof listHead);
  if (ok && !WriteMovieData(output)) {
    if (IsStopped())
      KQ_LOG(log_, kWarning, "Repair was stopped; the partial repaired video was removed:", output.path());
    else
      KQ_LOG(log_, kError, "Writing the repaired video failed:", output.path());
    return L"";  // the output removes itself
  }

  uint8_t indexHead[8];
  std::memcpy(indexHead, "idx1", 4);
  avi::PutLe32(indexHead + 4, static_cast<uint32_t>(16 * index_.size()));
  ok = ok && output.write(indexHead, sizeof indexHead);
  std::vector<uint8_t> batch;
  batch.reserve(kCopyBlock);
  for (size_t i = 0; ok && i < index_.size(); ++i) {
    uint8_t entry[16];
    avi::PutLe32(entry, index_[i].dwChunkId);
    avi::PutLe32(entry + 4, index_[i].dwFlags);
    avi::PutLe32(entry + 8, index_[i].dwOffset);
    avi::PutLe32(entry + 12, index_[i].dwSize);
    batch.insert(batch.end(), entry, entry + sizeof entry);
    if (batch.size() >= kCopyBlock || i + 1 == index_.size()) {
      ok = output.write(batch.data(), batch.size());
      batch.clear();
    }
  }
  if (!ok || static_cast<uint64_t>(output.written()) != riffSize + 8 || !output.finish()) {
    KQ_LOG(log_, kError, "Writing the repaired video failed:", output.path());
    return L"";
  }
  KQ_LOG(log_, kInfo, "Repaired video written:", output.path());
  return output.path();
}

bool AviAdvanceRepair::WriteMovieData(containers::RepairOutputFile& output) {
  for (const CopyRun& run : runs_) {
    for (int64_t done = 0; done < run.length;) {
      const int64_t want = std::min<int64_t>(kCopyBlock, run.length - done);
      // Only a pad byte may lie past the end of the file, after the last chunk.
      const int64_t present = std::clamp<int64_t>(damagedSize_ - (run.source + done), 0, want);
      if (want - present > 1) return false;
      if (!output.copyFrom(damaged_, run.source + done, static_cast<size_t>(present))) return false;
      if (present < want && !output.write("", 1)) return false;
      done += want;
      if (!WaitWhilePaused()) return false;
    }
  }
  return true;
}
