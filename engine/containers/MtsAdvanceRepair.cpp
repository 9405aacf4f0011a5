#include "MtsAdvanceRepair.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>

#include "RepairOutputFile.h"
#include "SampleProbe.h"
#include "KQPath.h"

namespace ts = kq::ts;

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
  m_extension = KQPath(m_damagedPath).extension();
  std::transform(m_extension.begin(), m_extension.end(), m_extension.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
}

void MtsAdvanceRepair::CloseFiles() {
  m_damaged.close();
  m_sample.close();
}

RepairOutcome MtsAdvanceRepair::AnalyzeSampleVideo() {
  if (m_samplePath.empty()) return RepairOutcome::kSampleUnusable;
  const std::string sample = KQPath::ws2s(m_samplePath);
  if (!kq::SampleOpensWithLibav(sample)) {
    KQ_LOG(m_log, kError, "[MTS] The sample is not a readable media file:", m_samplePath);
    return RepairOutcome::kSampleUnusable;
  }
  if (!m_sample.open(sample)) {
    KQ_LOG(m_log, kError, "[MTS] Can not open the sample:", m_samplePath);
    return RepairOutcome::kSampleUnusable;
  }
  uint8_t head[1024];
  const int64_t got = m_sample.readAt(0, head, sizeof head);
  if (got > 0) m_layout = ts::DetectLayout(head, static_cast<size_t>(got));
  KQ_LOG(m_log, kDebug, "[MTS] Sample packet size:", m_layout.packetSize);
  KQ_LOG(m_log, kDebug, "[MTS] Sample sync offset:", m_layout.syncOffset);
  return RepairOutcome::kOk;
}

int64_t MtsAdvanceRepair::AnalyzeContinueFragment(int64_t position) {
  const int64_t size = m_layout.packetSize;
  const int64_t sync = m_layout.syncOffset;
  if (size <= 0 || position < sync) return -1;
  _VideoFragment fragment{position - sync, 0};
  std::string block(static_cast<size_t>(kPacketsPerRun * size), '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  int64_t at = position;
  bool cut = false;
  while (at < m_damagedSize) {
    const int64_t got = m_damaged.readAt(at, block.data(), block.size());
    if (got <= 0) break;
    // Only whole packets count: packet k fills [at + k*size - sync, at + (k+1)*size - sync).
    const int64_t whole = (got + sync) / size;
    for (int64_t k = 0; k < whole; ++k) {
      if (bytes[k * size] != ts::kSyncByte) {
        fragment.end = at + k * size - sync;
        m_fragments.push_back(fragment);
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
  if (!IsStopped() && (cut || (fragment.end < m_damagedSize && m_damagedSize - fragment.end < size)))
    m_endsInCutPacket = true;
  if (fragment.end > fragment.start) m_fragments.push_back(fragment);
  return at;
}

void MtsAdvanceRepair::ScanDamagedVideo() {
  const int64_t size = m_layout.packetSize;
  std::string window(static_cast<size_t>(kPacketsPerWindow * size), '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(window.data());
  int64_t position = 0;
  while (position < m_damagedSize && !IsStopped()) {
    const int64_t got = m_damaged.readAt(position, window.data(), window.size());
    if (got < kLockPackets * size) break;
    int64_t lock = -1;
    for (int64_t i = 0; i + kLockPackets * size <= got && lock < 0; ++i) {
      if (position + i < m_layout.syncOffset) continue;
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
  if (m_damagedPath.empty() || m_samplePath.empty()) return ResultCode(RepairOutcome::kFailed);
  KQ_LOG(m_log, kDebug, "Start ", "Repair");
  ClearStop();
  CloseFiles();
  m_fragments.clear();
  m_endsInCutPacket = false;
  if (const RepairOutcome sample = AnalyzeSampleVideo(); sample != RepairOutcome::kOk) return ResultCode(sample);
  Notify(20);

  if (!m_damaged.open(KQPath::ws2s(m_damagedPath))) {
    KQ_LOG(m_log, kError, "[MTS] Can not open the damaged video:", m_damagedPath);
    return ResultCode(RepairOutcome::kFailed);
  }
  m_damagedSize = m_damaged.size();
  ScanDamagedVideo();
  if (!IsStopped()) DropUndecodableVideo();
  KQ_LOG(m_log, kInfo, "[MTS] Runs of good packets:", static_cast<long long>(m_fragments.size()));
  Notify(80);
  return ResultCode(RepairOutcome::kOk);
}

namespace {

// Calls `visit(start, packet)` for each stored packet of `fragments` from
// fragment `first` on, `packet` pointing at its 188 bytes from the sync
// byte, until `visit` returns false or `limit` bytes were seen.
template <typename Visit>
void walkPackets(const kq::InputFile& file, const std::vector<_VideoFragment>& fragments, size_t first,
                 int64_t firstStart, const ts::PacketLayout& layout, int64_t limit, Visit visit) {
  const int64_t size = layout.packetSize;
  std::string block(static_cast<size_t>(kBlockSize / size * size), '\0');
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
  if (m_fragments.empty()) return;
  std::vector<int64_t> drops;

  // Pictures before a stream's first key frame refer to pictures that are
  // gone (a lost start of the file); a decoder can only report errors on them.
  std::map<uint16_t, std::vector<int64_t>> beforeKey;
  std::set<uint16_t> video, keyed;
  walkPackets(m_damaged, m_fragments, 0, m_fragments.front().start, m_layout, kEdgeLimit,
              [&](int64_t start, const uint8_t* packet) {
                if (!video.empty() && keyed.size() == video.size() && start - m_fragments.front().start > (4 << 20))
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

  if (m_endsInCutPacket) {
    // The last PES of each stream was cut off with the file; a decoder can
    // only complain about it.
    size_t first = m_fragments.size() - 1;
    int64_t tail = m_fragments.back().end - m_fragments.back().start;
    while (first > 0 && tail < kEdgeLimit) {
      --first;
      tail += m_fragments[first].end - m_fragments[first].start;
    }
    const _VideoFragment& from = m_fragments[first];
    const int64_t skip = std::max<int64_t>(0, from.end - from.start - kEdgeLimit);
    const int64_t aligned = from.start + skip / m_layout.packetSize * m_layout.packetSize;
    struct LastPes {
      int64_t start = 0;
      int64_t length = 0;   // PES_packet_length; 0 means "unbounded", as video often is
      int64_t payload = 0;  // bytes of it seen so far
    };
    std::vector<std::pair<uint16_t, int64_t>> packets;
    std::map<uint16_t, LastPes> last;
    walkPackets(m_damaged, m_fragments, first, aligned, m_layout, kEdgeLimit * 2,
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
  KQ_LOG(m_log, kInfo, "[MTS] Video packets before the first key frame left out:", static_cast<long long>(leadIn));
  KQ_LOG(m_log, kInfo,
         "[MTS] Packets of frames cut off at the end left out:", static_cast<long long>(drops.size() - leadIn));
  std::sort(drops.begin(), drops.end());
  drops.erase(std::unique(drops.begin(), drops.end()), drops.end());
  DropPackets(drops);
}

void MtsAdvanceRepair::DropPackets(const std::vector<int64_t>& packetStarts) {
  std::vector<_VideoFragment> kept;
  auto drop = packetStarts.begin();
  for (const _VideoFragment& fragment : m_fragments) {
    int64_t from = fragment.start;
    for (; drop != packetStarts.end() && *drop < fragment.end; ++drop) {
      if (*drop < fragment.start) continue;
      if (*drop > from) kept.push_back({from, *drop});
      from = *drop + m_layout.packetSize;
    }
    if (fragment.end > from) kept.push_back({from, fragment.end});
  }
  m_fragments = std::move(kept);
}

std::wstring MtsAdvanceRepair::GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption) {
  if (!outputFolder || !m_damaged.isOpen()) return L"";
  if (m_fragments.empty()) {
    KQ_LOG(m_log, kError, "[MTS] No run of good packets in the damaged video:", m_damagedPath);
    return L"";
  }
  const std::wstring extension = KQPath(damagedPath ? damagedPath : m_damagedPath.c_str()).extension();
  kq::RepairOutputFile output;
  if (!output.create(outputFolder, extension)) {
    KQ_LOG(m_log, kError, "[MTS] Can not create the repaired video in:", std::wstring(outputFolder));
    return L"";
  }
  const std::wstring path = output.path();
  kq::CopyResult result = kq::CopyResult::kCopied;
  for (const _VideoFragment& fragment : m_fragments) {
    result = kq::CopyRange(m_damaged, fragment.start, fragment.end, output, [this] { return WaitWhilePaused(); });
    if (result != kq::CopyResult::kCopied) break;
  }
  if (result == kq::CopyResult::kCopied && !output.finish()) result = kq::CopyResult::kFailed;
  if (result != kq::CopyResult::kCopied) {
    KQ_LOG(m_log, kWarning,
           result == kq::CopyResult::kStopped ? "[MTS] Repair stopped; partial output removed:"
                                              : "[MTS] Writing the repaired video failed; output removed:",
           path);
    output.abandon();
    return L"";
  }
  KQ_LOG(m_log, kDebug, "[MTS] Repaired video written:", path);
  return path;
}
