#include "MtsAdvanceRepair.h"

#include <algorithm>
#include <map>
#include <set>

#include "KQPath.h"
#include "RepairOutputFile.h"
#include "SampleProbe.h"
#include "TextCase.h"

namespace {

constexpr size_t kBlockSize = 1048576;
constexpr int kPacketsPerRun = 5140;      // packets confirmed per read while following a run
constexpr int kPacketsPerWindow = 10;     // packets read per step while looking for a run
constexpr int kLockPackets = 5;           // aligned sync bytes that start a run
constexpr int64_t kEdgeLimit = 32 << 20;  // bytes looked at for lead-in and cut-off pictures

}  // namespace

void MtsAdvanceRepair::SetVideoPath(const wchar_t* damagedPath, const wchar_t* samplePath) {
  ContainerAdvanceRepair::SetVideoPath(damagedPath, samplePath);
  // Lower-cased as the manager asks the factory: a clip.M2TS reported as
  // "M2TS" would never be found again, and each repair would make a new one.
  extension_ = util::LowerCaseAscii(KQPath(damagedPath_).extension());
}

void MtsAdvanceRepair::CloseFiles() {
  damaged_.close();
  sample_.close();
}

RepairOutcome MtsAdvanceRepair::AnalyzeSampleVideo() {
  if (samplePath_.empty()) return RepairOutcome::kSampleUnusable;
  const std::string sample = KQPath::ws2s(samplePath_);
  if (!containers::SampleOpensWithLibav(sample)) {
    KQ_LOG(log_, kError, "[MTS] The sample is not a readable media file:", samplePath_);
    return RepairOutcome::kSampleUnusable;
  }
  if (!sample_.open(sample)) {
    KQ_LOG(log_, kError, "[MTS] Can not open the sample:", samplePath_);
    return RepairOutcome::kSampleUnusable;
  }
  uint8_t head[1024];
  const int64_t got = sample_.readAt(0, head, sizeof head);
  if (got > 0) layout_ = ts::DetectLayout(head, static_cast<size_t>(got));
  KQ_LOG(log_, kDebug, "[MTS] Sample packet size:", layout_.packetSize);
  KQ_LOG(log_, kDebug, "[MTS] Sample sync offset:", layout_.syncOffset);
  return RepairOutcome::kOk;
}

int64_t MtsAdvanceRepair::AnalyzeContinueFragment(int64_t position) {
  const int64_t size = layout_.packetSize;
  const int64_t sync = layout_.syncOffset;
  if (size <= 0 || position < sync) return -1;
  _VideoFragment fragment{position - sync, 0};
  // No larger than what is left: a scan follows a run after every damaged
  // spot, and zeroing a whole block each time would cost more than the run.
  const int64_t left = std::max<int64_t>(damagedSize_ - position, 0) / size + 1;
  std::string block(static_cast<size_t>(std::min<int64_t>(kPacketsPerRun, left) * size), '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  int64_t at = position;
  bool cut = false;
  while (at < damagedSize_) {
    const int64_t got = damaged_.readAt(at, block.data(), block.size());
    if (got <= 0) break;
    // Only whole packets count: packet k fills [at + k*size - sync, at + (k+1)*size - sync).
    const int64_t whole = (got + sync) / size;
    for (int64_t k = 0; k < whole; ++k) {
      if (bytes[k * size] != ts::kSyncByte) {
        fragment.end = at + k * size - sync;
        fragments_.push_back(fragment);
        return at + k * size;
      }
    }
    if (whole == 0) {
      cut = true;
      break;
    }
    at += whole * size;
    if (!WaitWhilePaused()) break;
  }
  fragment.end = at - sync;
  if (!IsStopped() && (cut || (fragment.end < damagedSize_ && damagedSize_ - fragment.end < size)))
    endsInCutPacket_ = true;
  if (fragment.end > fragment.start) fragments_.push_back(fragment);
  return at;
}

void MtsAdvanceRepair::ScanDamagedVideo() {
  const int64_t size = layout_.packetSize;
  std::string window(static_cast<size_t>(kPacketsPerWindow * size), '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(window.data());
  int64_t position = 0;
  while (position < damagedSize_ && !IsStopped()) {
    const int64_t got = damaged_.readAt(position, window.data(), window.size());
    if (got < kLockPackets * size) break;
    int64_t lock = -1;
    for (int64_t i = 0; i + kLockPackets * size <= got && lock < 0; ++i) {
      if (position + i < layout_.syncOffset) continue;
      bool aligned = true;
      for (int k = 0; k < kLockPackets && aligned; ++k) aligned = bytes[i + k * size] == ts::kSyncByte;
      if (aligned) lock = i;
    }
    if (lock >= 0) {
      position = std::max(AnalyzeContinueFragment(position + lock), position + lock + 1);
    } else {
      // Overlap the windows so that a run starting near the end of this one
      // is locked on at its first packet.
      if (!WaitWhilePaused()) break;
      position += got - kLockPackets * size + 1;
    }
  }
}

int MtsAdvanceRepair::Repair() {
  if (damagedPath_.empty() || samplePath_.empty()) return ResultCode(RepairOutcome::kFailed);
  KQ_LOG(log_, kDebug, "Start ", "Repair");
  ClearStop();
  CloseFiles();
  fragments_.clear();
  endsInCutPacket_ = false;
  if (const RepairOutcome sample = AnalyzeSampleVideo(); sample != RepairOutcome::kOk) return ResultCode(sample);
  Notify(20);

  if (!damaged_.open(KQPath::ws2s(damagedPath_))) {
    KQ_LOG(log_, kError, "[MTS] Can not open the damaged video:", damagedPath_);
    return ResultCode(RepairOutcome::kFailed);
  }
  damagedSize_ = damaged_.size();
  ScanDamagedVideo();
  if (!IsStopped()) DropUndecodableVideo();
  KQ_LOG(log_, kInfo, "[MTS] Runs of good packets:", static_cast<long long>(fragments_.size()));
  Notify(80);
  return ResultCode(RepairOutcome::kOk);
}

namespace {

// Calls `visit(start, packet)` for each stored packet of `fragments` from
// fragment `first` on, `packet` pointing at its 188 bytes from the sync
// byte, until `visit` returns false or `limit` bytes were seen.
template <typename Visit>
void walkPackets(const util::InputFile& file, const std::vector<_VideoFragment>& fragments, size_t first,
                 int64_t firstStart, const ts::PacketLayout& layout, int64_t limit, Visit visit) {
  const int64_t size = layout.packetSize;
  std::string block(static_cast<size_t>(std::min<int64_t>(kBlockSize / size, file.size() / size + 1) * size), '\0');
  int64_t seen = 0;
  for (size_t f = first; f < fragments.size(); ++f) {
    for (int64_t at = f == first ? firstStart : fragments[f].start; at < fragments[f].end;) {
      const int64_t want = std::min<int64_t>(static_cast<int64_t>(block.size()), fragments[f].end - at);
      const int64_t got = file.readAt(at, block.data(), static_cast<size_t>(want));
      if (got < size) return;
      const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
      for (int64_t k = 0; k + size <= got; k += size) {
        if (!visit(at + k, bytes + k + layout.syncOffset)) return;
        if ((seen += size) >= limit) return;
      }
      at += got / size * size;
    }
  }
}

}  // namespace

void MtsAdvanceRepair::DropUndecodableVideo() {
  if (fragments_.empty()) return;
  std::vector<int64_t> drops;

  // Pictures before a stream's first key frame refer to pictures that are
  // gone (a lost start of the file); a decoder can only report errors on them.
  std::map<uint16_t, std::vector<int64_t>> beforeKey;
  std::set<uint16_t> video, keyed;
  walkPackets(damaged_, fragments_, 0, fragments_.front().start, layout_, kEdgeLimit,
              [&](int64_t start, const uint8_t* packet) {
                if (!video.empty() && keyed.size() == video.size() && start - fragments_.front().start > (4 << 20))
                  return false;
                ts::PacketHeader header;
                if (!ts::ParsePacketHeader(packet, header) || keyed.count(header.pid)) return true;
                if (header.payloadStart && ts::IsVideoStreamId(ts::PesStreamId(packet, header))) {
                  video.insert(header.pid);
                  if (ts::StartsKeyFrame(packet, header)) {
                    keyed.insert(header.pid);
                    return true;
                  }
                }
                beforeKey[header.pid].push_back(start);
                return true;
              });
  for (const uint16_t pid : keyed) drops.insert(drops.end(), beforeKey[pid].begin(), beforeKey[pid].end());
  const size_t leadIn = drops.size();

  if (endsInCutPacket_) {
    // The last PES of each stream was cut off with the file; a decoder can
    // only complain about it.
    size_t first = fragments_.size() - 1;
    int64_t tail = fragments_.back().end - fragments_.back().start;
    while (first > 0 && tail < kEdgeLimit) {
      --first;
      tail += fragments_[first].end - fragments_[first].start;
    }
    const _VideoFragment& from = fragments_[first];
    const int64_t skip = std::max<int64_t>(0, from.end - from.start - kEdgeLimit);
    const int64_t aligned = from.start + skip / layout_.packetSize * layout_.packetSize;
    struct LastPes {
      int64_t start = 0;
      int64_t length = 0;   // PES_packet_length; 0 means "unbounded", as video often is
      int64_t payload = 0;  // bytes of it seen so far
    };
    std::vector<std::pair<uint16_t, int64_t>> packets;
    std::map<uint16_t, LastPes> last;
    walkPackets(damaged_, fragments_, first, aligned, layout_, kEdgeLimit * 2,
                [&](int64_t start, const uint8_t* packet) {
                  ts::PacketHeader header;
                  if (!ts::ParsePacketHeader(packet, header)) return true;
                  packets.emplace_back(header.pid, start);
                  const int payload = header.payloadOffset < 0 ? 0 : ts::kTsPacketSize - header.payloadOffset;
                  if (ts::PesStreamId(packet, header) >= 0 && header.payloadOffset + 6 <= ts::kTsPacketSize) {
                    const uint8_t* pes = packet + header.payloadOffset;
                    last[header.pid] = {start, pes[4] << 8 | pes[5], payload};
                  } else if (const auto it = last.find(header.pid); it != last.end()) {
                    it->second.payload += payload;
                  }
                  return true;
                });
    for (const auto& [pid, start] : packets) {
      const auto it = last.find(pid);
      if (it == last.end() || start < it->second.start) continue;
      const LastPes& pes = it->second;
      // A bounded PES that arrived whole stays; an unbounded one may lack its end.
      if (pes.length == 0 || pes.payload < 6 + pes.length) drops.push_back(start);
    }
  }
  if (drops.empty()) return;
  KQ_LOG(log_, kInfo, "[MTS] Video packets before the first key frame left out:", static_cast<long long>(leadIn));
  KQ_LOG(log_, kInfo,
         "[MTS] Packets of frames cut off at the end left out:", static_cast<long long>(drops.size() - leadIn));
  std::sort(drops.begin(), drops.end());
  drops.erase(std::unique(drops.begin(), drops.end()), drops.end());
  DropPackets(drops);
}

void MtsAdvanceRepair::DropPackets(const std::vector<int64_t>& packetStarts) {
  std::vector<_VideoFragment> kept;
  auto drop = packetStarts.begin();
  for (const _VideoFragment& fragment : fragments_) {
    int64_t from = fragment.start;
    for (; drop != packetStarts.end() && *drop < fragment.end; ++drop) {
      if (*drop < fragment.start) continue;
      if (*drop > from) kept.push_back({from, *drop});
      from = *drop + layout_.packetSize;
    }
    if (fragment.end > from) kept.push_back({from, fragment.end});
  }
  fragments_ = std::move(kept);
}

std::wstring MtsAdvanceRepair::GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption) {
  if (!outputFolder || !damaged_.isOpen()) return L"";
  if (fragments_.empty()) {
    KQ_LOG(log_, kError, "[MTS] No run of good packets in the damaged video:", damagedPath_);
    return L"";
  }
  const std::wstring extension = KQPath(damagedPath ? damagedPath : damagedPath_.c_str()).extension();
  containers::RepairOutputFile output;
  output.reportFailuresTo(delegate_);
  if (!output.create(outputFolder, extension)) {
    KQ_LOG(log_, kError, "[MTS] Can not create the repaired video in:", std::wstring(outputFolder));
    return L"";
  }
  const std::wstring path = output.path();
  containers::CopyResult result = containers::CopyResult::kCopied;
  for (const _VideoFragment& fragment : fragments_) {
    result =
        containers::CopyRange(damaged_, fragment.start, fragment.end, output, [this] { return WaitWhilePaused(); });
    if (result != containers::CopyResult::kCopied) break;
  }
  if (result == containers::CopyResult::kCopied && !output.finish()) result = containers::CopyResult::kFailed;
  if (result != containers::CopyResult::kCopied) {
    KQ_LOG(log_, kWarning,
           result == containers::CopyResult::kStopped ? "[MTS] Repair stopped; partial output removed:"
                                                      : "[MTS] Writing the repaired video failed; output removed:",
           path);
    output.abandon();
    return L"";
  }
  KQ_LOG(log_, kDebug, "[MTS] Repaired video written:", path);
  return path;
}
