#include "FlvAdvanceRepair.h"

#include <algorithm>

#include "KQPath.h"

namespace {

constexpr size_t kScanWindow = 65536;
constexpr size_t kCopyBlock = 1048576;
constexpr size_t kFileHeaderSize = 13;  // "FLV", version, flags, header size 9, PreviousTagSize0
constexpr size_t kTagHeaderSize = 11;
constexpr int kSampleTagsLooked = 64;        // decoder set-up tags lead the file
constexpr uint32_t kMaxConfigTag = 1048576;  // larger is no decoder set-up record

constexpr uint8_t kAudioTag = 8;
constexpr uint8_t kVideoTag = 9;
constexpr uint8_t kScriptTag = 18;
constexpr int kCodecAvc = 7;
constexpr int kCodecHevc = 12;  // the common extension of the legacy codec ids
constexpr int kSoundAac = 10;

uint32_t readBe24(const uint8_t* p) {
  return p[0] << 16 | p[1] << 8 | p[2];
}
uint32_t readBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

bool isTagType(uint8_t type) {
  return type == kAudioTag || type == kVideoTag || type == kScriptTag;
}

// Enhanced FLV marks its video tags with the top bit and keeps the packet type
// in the low four bits, 0 being the sequence start.
bool isVideoConfig(const uint8_t* first) {
  if (first[0] & 0x80) return (first[0] & 0x0f) == 0;
  const int codec = first[0] & 0x0f;
  return (codec == kCodecAvc || codec == kCodecHevc) && first[1] == 0;
}
int videoFrameType(uint8_t first) {
  return (first & 0x80) ? (first >> 4) & 0x07 : first >> 4;
}
bool isAudioConfig(const uint8_t* first) {
  return (first[0] >> 4) == kSoundAac && first[1] == 0;
}

}  // namespace

void FlvAdvanceRepair::CloseFiles() {
  m_damaged.close();
  m_sample.close();
  m_fragments.clear();
  m_fragments.shrink_to_fit();
  m_sampleHeader.clear();
  m_sampleVideoConfig.clear();
  m_sampleAudioConfig.clear();
}

// The tag test: a known type, data present, and a trailing size of 11 + data size.
bool FlvAdvanceRepair::TagAt(const kq::InputFile& file, int64_t pos, TagHead& head) const {
  uint8_t bytes[kTagHeaderSize + 2];
  const int64_t got = file.readAt(pos, bytes, sizeof bytes);
  if (got < static_cast<int64_t>(kTagHeaderSize) || !isTagType(bytes[0])) return false;
  const uint32_t dataSize = readBe24(bytes + 1);
  if (dataSize == 0) return false;
  const int64_t trailer = pos + static_cast<int64_t>(kTagHeaderSize) + dataSize;
  uint8_t tail[4];
  if (trailer + 4 > file.size() || !file.readExactly(trailer, tail, sizeof tail)) return false;
  if (readBe32(tail) != dataSize + kTagHeaderSize) return false;
  head.type = bytes[0];
  head.dataSize = dataSize;
  head.timestamp = readBe24(bytes + 4) | static_cast<uint32_t>(bytes[7]) << 24;
  head.first[0] = bytes[11];
  head.first[1] = dataSize >= 2 ? bytes[12] : 0xff;
  return true;
}

RepairOutcome FlvAdvanceRepair::LoadSample() {
  if (!m_sample.open(KQPath::ws2s(m_samplePath))) {
    KQ_LOG(m_log, kError, "Can not open the sample video:", m_samplePath);
    return RepairOutcome::kSampleUnusable;
  }
  m_sampleHeader.resize(kFileHeaderSize);
  const bool read = m_sample.readExactly(0, m_sampleHeader.data(), kFileHeaderSize);
  if (!read || m_sampleHeader[0] != 'F' || m_sampleHeader[1] != 'L' || m_sampleHeader[2] != 'V' ||
      readBe32(m_sampleHeader.data() + 5) != 9) {
    KQ_LOG(m_log, kError, "The sample is not an FLV file:", m_samplePath);
    m_sampleHeader.clear();
    m_sample.close();
    return RepairOutcome::kSampleUnusable;
  }
  // The decoder set-up records (AVCDecoderConfigurationRecord, AudioSpecificConfig)
  // travel in the first tags; a damaged file that lost its own needs the sample's.
  int64_t pos = kFileHeaderSize;
  TagHead head;
  for (int n = 0; n < kSampleTagsLooked && TagAt(m_sample, pos, head); ++n) {
    const int64_t length = kTagHeaderSize + head.dataSize + 4;
    std::vector<uint8_t>* target = nullptr;
    if (head.type == kVideoTag && m_sampleVideoConfig.empty() && isVideoConfig(head.first))
      target = &m_sampleVideoConfig;
    if (head.type == kAudioTag && m_sampleAudioConfig.empty() && isAudioConfig(head.first))
      target = &m_sampleAudioConfig;
    if (target && head.dataSize <= kMaxConfigTag) {
      target->resize(static_cast<size_t>(length));
      if (!m_sample.readExactly(pos, target->data(), target->size())) target->clear();
    }
    pos += length;
  }
  m_sample.close();
  return RepairOutcome::kOk;
}

int FlvAdvanceRepair::Repair() {
  if (m_damagedPath.empty() || m_samplePath.empty()) return ResultCode(RepairOutcome::kFailed);
  KQ_LOG(m_log, kDebug, "Start ", "Repair");
  CloseFiles();
  if (!m_damaged.open(KQPath::ws2s(m_damagedPath))) {
    KQ_LOG(m_log, kError, "Can not open the damaged video:", m_damagedPath);
    return ResultCode(RepairOutcome::kFailed);
  }
  const RepairOutcome sample = LoadSample();
  if (sample != RepairOutcome::kOk) {
    m_damaged.close();
    return ResultCode(sample);
  }
  m_damagedSize = m_damaged.size();
  ClearStop();

  Notify(20);
  KQ_LOG(m_log, kInfo, "Flv Header is damaged, will try repairing.", -1);
  m_dropLeadingInterFrames = true;
  Scan();
  if (!m_videoKeySeen && m_droppedLeading > 0 && !IsStopped()) {
    // No key frame at all: leaving out the frames before it would leave out every one.
    m_dropLeadingInterFrames = false;
    Scan();
  }
  if (m_droppedLeading > 0 && m_videoKeySeen)
    KQ_LOG(m_log, kInfo, "Left out leading video frames that need earlier pictures:", m_droppedLeading);
  KQ_LOG(m_log, kInfo, "Runs of intact tags found:", static_cast<long long>(m_fragments.size()));
  Notify(80);
  return ResultCode(RepairOutcome::kOk);
}

void FlvAdvanceRepair::Scan() {
  m_fragments.clear();
  m_videoKeySeen = m_videoFrameKept = m_audioFrameKept = false;
  m_videoConfigFirst = m_audioConfigFirst = false;
  m_firstTimestampKnown = false;
  m_droppedLeading = 0;
  std::vector<uint8_t> window(kScanWindow);
  int64_t pos = 0;
  while (!IsStopped() && pos < m_damagedSize) {
    const int64_t got = m_damaged.readAt(pos, window.data(), window.size());
    if (got <= 0) return;
    bool resumed = false;
    for (int64_t i = 0; i < got && !IsStopped(); ++i) {
      TagHead head;
      if (!isTagType(window[static_cast<size_t>(i)]) || !TagAt(m_damaged, pos + i, head)) continue;
      const int64_t end = AnalyzeFlvTags(pos + i);
      if (end < 0 || end >= m_damagedSize) return;
      pos = end;
      resumed = true;
      break;
    }
    if (resumed) continue;
    if (!WaitWhilePaused()) return;
    pos += got;
  }
}

// Whether a walked tag goes into the output. Video frames before the first key
// frame are left out: their reference pictures were lost with the damage.
bool FlvAdvanceRepair::KeepTag(const TagHead& head) {
  if (head.type == kVideoTag) {
    if (isVideoConfig(head.first)) {
      if (!m_videoFrameKept) m_videoConfigFirst = true;
      return true;
    }
    const int frameType = videoFrameType(head.first[0]);
    if (frameType == 5) return true;  // an information frame, no picture
    if (!m_videoKeySeen) {
      if (frameType == 1) {
        m_videoKeySeen = true;
      } else if (m_dropLeadingInterFrames) {
        ++m_droppedLeading;
        return false;
      }
    }
    m_videoFrameKept = true;
  } else if (head.type == kAudioTag) {
    if (isAudioConfig(head.first)) {
      if (!m_audioFrameKept) m_audioConfigFirst = true;
    } else if (!m_audioFrameKept) {
      m_audioFrameKept = true;
      // The sample's AAC set-up fits only AAC audio.
      if ((head.first[0] >> 4) != kSoundAac) m_audioConfigFirst = true;
    }
  }
  return true;
}

int64_t FlvAdvanceRepair::AnalyzeFlvTags(int64_t start) {
  if (start >= m_damagedSize) return -1;
  int64_t pos = start;
  int64_t runStart = start;
  TagHead head;
  while (!IsStopped() && pos < m_damagedSize && TagAt(m_damaged, pos, head)) {
    const int64_t end = pos + static_cast<int64_t>(kTagHeaderSize) + head.dataSize + 4;
    if (!KeepTag(head)) {
      if (pos > runStart) m_fragments.push_back({runStart, pos});
      runStart = end;
    } else if (!m_firstTimestampKnown) {
      m_firstTimestampKnown = true;
      m_firstTimestamp = head.timestamp;
    }
    pos = end;
    if (!WaitWhilePaused()) break;
  }
  if (pos > runStart) m_fragments.push_back({runStart, pos});
  return pos;
}

// The sample's set-up tags for streams whose own set-up was lost, stamped with
// the time of the first tag kept so the output starts where the data starts.
std::vector<uint8_t> FlvAdvanceRepair::ConfigTagsFor(uint32_t timestamp) const {
  std::vector<uint8_t> tags;
  auto add = [&](const std::vector<uint8_t>& tag) {
    const size_t at = tags.size();
    tags.insert(tags.end(), tag.begin(), tag.end());
    tags[at + 4] = (timestamp >> 16) & 0xff;
    tags[at + 5] = (timestamp >> 8) & 0xff;
    tags[at + 6] = timestamp & 0xff;
    tags[at + 7] = timestamp >> 24;
  };
  if (m_videoFrameKept && !m_videoConfigFirst && !m_sampleVideoConfig.empty()) add(m_sampleVideoConfig);
  if (m_audioFrameKept && !m_audioConfigFirst && !m_sampleAudioConfig.empty()) add(m_sampleAudioConfig);
  return tags;
}

std::wstring FlvAdvanceRepair::GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption) {
  if (!damagedPath || !outputFolder) return L"";
  if (IsStopped()) {
    KQ_LOG(m_log, kWarning, "Repair was stopped; no repaired video written for:", std::wstring(damagedPath));
    return L"";
  }
  if (m_fragments.empty() || m_sampleHeader.empty() || !m_damaged.isOpen()) {
    // A bare file header would open as a valid, empty video.
    KQ_LOG(m_log, kError, "No intact FLV tags found; nothing written for:", std::wstring(damagedPath));
    return L"";
  }
  kq::RepairOutputFile output;
  if (!output.create(outputFolder, KQPath(damagedPath).extension())) {
    KQ_LOG(m_log, kError, "Can not create the repaired video in:", std::wstring(outputFolder));
    return L"";
  }
  const std::vector<uint8_t> config = ConfigTagsFor(m_firstTimestamp);
  if (!config.empty())
    KQ_LOG(m_log, kInfo, "Decoder set-up taken from the sample, bytes:", static_cast<int>(config.size()));
  bool ok = output.write(m_sampleHeader.data(), m_sampleHeader.size()) &&
            (config.empty() || output.write(config.data(), config.size()));
  for (const _VideoFragment& fragment : m_fragments) {
    for (int64_t pos = fragment.start; ok && pos < fragment.end;) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(kCopyBlock, fragment.end - pos));
      ok = output.copyFrom(m_damaged, pos, want);
      pos += static_cast<int64_t>(want);
      if (ok && !WaitWhilePaused()) {
        KQ_LOG(m_log, kWarning, "Repair was stopped; the partial repaired video was removed:", output.path());
        return L"";  // the output removes itself
      }
    }
    if (!ok) break;
  }
  if (!ok || !output.finish()) {
    KQ_LOG(m_log, kError, "Writing the repaired video failed:", output.path());
    return L"";
  }
  KQ_LOG(m_log, kInfo, "Repaired video written:", output.path());
  return output.path();
}
