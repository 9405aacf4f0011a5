/*
 * Rebuilds an FLV file from a damaged one and a healthy sample. Repair opens both files, and
 * LoadSample keeps the sample's 13-byte file header and its first video and audio set-up tags in
 * memory. Scan tests every byte of the damaged file for a tag that TagAt accepts and hands each
 * hit to AnalyzeFlvTags. AnalyzeFlvTags follows the chain of tags and records byte ranges in
 * fragments_, split wherever KeepTag drops a frame. GetRepairedVideo writes the sample header, the
 * set-up tags from ConfigTagsFor, then the fragments; it relies on the fragments, flags and open
 * damaged file that Repair leaves behind, so Repair must run first.
 */
#include "FlvAdvanceRepair.h"

#include <algorithm>

#include "BigEndian.h"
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

bool isTagType(uint8_t type) {
  return type == kAudioTag || type == kVideoTag || type == kScriptTag;
}

// Enhanced FLV marks its video tags with the top bit and keeps the packet type
// in the low four bits, 0 being the sequence start.
bool isVideoConfig(const uint8_t* first) {
  // Legacy tags mark the set-up packet with codec id 7 or 12 and a zero second byte.
  if (first[0] & 0x80) return (first[0] & 0x0f) == 0;
  const int codec = first[0] & 0x0f;
  return (codec == kCodecAvc || codec == kCodecHevc) && first[1] == 0;
}
int videoFrameType(uint8_t first) {
  // Enhanced tags keep the frame type in bits 4 to 6 under the marker bit, legacy ones in the high
  // nibble. KeepTag treats 1 as a key frame.
  return (first & 0x80) ? (first >> 4) & 0x07 : first >> 4;
}
bool isAudioConfig(const uint8_t* first) {
  // AAC is sound format 10 in the high nibble, and a second byte of 0 marks its set-up packet.
  return (first[0] >> 4) == kSoundAac && first[1] == 0;
}

}  // namespace

void FlvAdvanceRepair::CloseFiles() {
  damaged_.close();
  sample_.close();
  fragments_.clear();
  fragments_.shrink_to_fit();
  sampleHeader_.clear();
  sampleVideoConfig_.clear();
  sampleAudioConfig_.clear();
}

// The tag test: a known type, data present, and a trailing size of 11 + data size.
bool FlvAdvanceRepair::TagAt(const util::InputFile& file, int64_t pos, TagHead& head) const {
  uint8_t bytes[kTagHeaderSize + 2];
  const int64_t got = file.readAt(pos, bytes, sizeof bytes);
  // At least the 11-byte header must be read. The 13-byte buffer also holds the first two data
  // bytes when they are present.
  if (got < static_cast<int64_t>(kTagHeaderSize) || !isTagType(bytes[0])) return false;
  const uint32_t dataSize = util::ReadBe24(bytes + 1);
  if (dataSize == 0) return false;
  const int64_t trailer = pos + static_cast<int64_t>(kTagHeaderSize) + dataSize;
  uint8_t tail[4];
  if (trailer + 4 > file.size() || !file.readExactly(trailer, tail, sizeof tail)) return false;
  // Example: a data size of 100 puts the trailer at pos + 111, and that trailer must read 111.
  if (util::ReadBe32(tail) != dataSize + kTagHeaderSize) return false;
  head.type = bytes[0];
  head.dataSize = dataSize;
  head.timestamp = util::ReadBe24(bytes + 4) | static_cast<uint32_t>(bytes[7]) << 24;
  head.first[0] = bytes[11];
  // With only one data byte, 0xff fills first[1], and neither set-up test accepts it.
  head.first[1] = dataSize >= 2 ? bytes[12] : 0xff;
  return true;
}

RepairOutcome FlvAdvanceRepair::LoadSample() {
  if (!sample_.open(KQPath::ws2s(samplePath_))) {
    KQ_LOG(log_, kError, "Can not open the sample video:", samplePath_);
    return RepairOutcome::kSampleUnusable;
  }
  sampleHeader_.resize(kFileHeaderSize);
  const bool read = sample_.readExactly(0, sampleHeader_.data(), kFileHeaderSize);
  if (!read || sampleHeader_[0] != 'F' || sampleHeader_[1] != 'L' || sampleHeader_[2] != 'V' ||
      util::ReadBe32(sampleHeader_.data() + 5) != 9) {
    KQ_LOG(log_, kError, "The sample is not an FLV file:", samplePath_);
    sampleHeader_.clear();
    sample_.close();
    return RepairOutcome::kSampleUnusable;
  }
  // The decoder set-up records (AVCDecoderConfigurationRecord, AudioSpecificConfig)
  // travel in the first tags; a damaged file that lost its own needs the sample's.
  int64_t pos = kFileHeaderSize;
  TagHead head;
  // The look stops at the first tag that fails TagAt, or after 64 tags.
  for (int n = 0; n < kSampleTagsLooked && TagAt(sample_, pos, head); ++n) {
    // This is the whole tag plus its trailer: a 40-byte data size makes 55 bytes.
    const int64_t length = kTagHeaderSize + head.dataSize + 4;
    std::vector<uint8_t>* target = nullptr;
    if (head.type == kVideoTag && sampleVideoConfig_.empty() && isVideoConfig(head.first)) target = &sampleVideoConfig_;
    if (head.type == kAudioTag && sampleAudioConfig_.empty() && isAudioConfig(head.first)) target = &sampleAudioConfig_;
    if (target && head.dataSize <= kMaxConfigTag) {
      target->resize(static_cast<size_t>(length));
      // A failed read leaves the record empty, as if the sample had none.
      if (!sample_.readExactly(pos, target->data(), target->size())) target->clear();
    }
    pos += length;
  }
  sample_.close();
  return RepairOutcome::kOk;
}

int FlvAdvanceRepair::Repair() {
  if (damagedPath_.empty() || samplePath_.empty()) return ResultCode(RepairOutcome::kFailed);
  KQ_LOG(log_, kDebug, "Start ", "Repair");
  CloseFiles();
  if (!damaged_.open(KQPath::ws2s(damagedPath_))) {
    KQ_LOG(log_, kError, "Can not open the damaged video:", damagedPath_);
    return ResultCode(RepairOutcome::kFailed);
  }
  const RepairOutcome sample = LoadSample();
  if (sample != RepairOutcome::kOk) {
    damaged_.close();
    return ResultCode(sample);
  }
  damagedSize_ = damaged_.size();
  ClearStop();

  Notify(20);
  KQ_LOG(log_, kInfo, "Flv Header is damaged, will try repairing.", -1);
  dropLeadingInterFrames_ = true;
  Scan();
  if (!videoKeySeen_ && droppedLeading_ > 0 && !IsStopped()) {
    // No key frame at all: leaving out the frames before it would leave out every one.
    dropLeadingInterFrames_ = false;
    Scan();
  }
  if (droppedLeading_ > 0 && videoKeySeen_)
    KQ_LOG(log_, kInfo, "Left out leading video frames that need earlier pictures:", droppedLeading_);
  KQ_LOG(log_, kInfo, "Runs of intact tags found:", static_cast<long long>(fragments_.size()));
  Notify(80);
  return ResultCode(RepairOutcome::kOk);
}

void FlvAdvanceRepair::Scan() {
  // Every per-scan field is reset, so the second Scan in Repair starts fresh.
  fragments_.clear();
  videoKeySeen_ = videoFrameKept_ = audioFrameKept_ = false;
  videoConfigFirst_ = audioConfigFirst_ = false;
  firstTimestampKnown_ = false;
  droppedLeading_ = 0;
  std::vector<uint8_t> window(kScanWindow);
  int64_t pos = 0;
  while (!IsStopped() && pos < damagedSize_) {
    const int64_t got = damaged_.readAt(pos, window.data(), window.size());
    if (got <= 0) return;
    bool resumed = false;
    for (int64_t i = 0; i < got && !IsStopped(); ++i) {
      TagHead head;
      // TagAt reads from the file, not the window, so a tag that starts near a window's end is
      // still checked in full.
      if (!isTagType(window[static_cast<size_t>(i)]) || !TagAt(damaged_, pos + i, head)) continue;
      const int64_t end = AnalyzeFlvTags(pos + i);
      // A run that reaches the end of the file ends the scan; otherwise scanning resumes right
      // after the run.
      if (end < 0 || end >= damagedSize_) return;
      pos = end;
      resumed = true;
      break;
    }
    if (resumed) continue;
    if (!WaitWhilePaused()) return;
    // No tag was found in this window, and every one of its positions was tested, so the scan
    // moves past all of them.
    pos += got;
  }
}

// Whether a walked tag goes into the output. Video frames before the first key
// frame are left out: their reference pictures were lost with the damage.
bool FlvAdvanceRepair::KeepTag(const TagHead& head) {
  if (head.type == kVideoTag) {
    if (isVideoConfig(head.first)) {
      // A set-up tag met before any kept frame means the damaged file carries its own, so the
      // sample's is not needed.
      if (!videoFrameKept_) videoConfigFirst_ = true;
      return true;
    }
    const int frameType = videoFrameType(head.first[0]);
    if (frameType == 5) return true;  // an information frame, no picture
    // Until the first key frame (type 1), inter frames are dropped and counted. With dropping off
    // they are kept, without setting videoKeySeen_.
    if (!videoKeySeen_) {
      if (frameType == 1) {
        videoKeySeen_ = true;
      } else if (dropLeadingInterFrames_) {
        ++droppedLeading_;
        return false;
      }
    }
    videoFrameKept_ = true;
  } else if (head.type == kAudioTag) {
    if (isAudioConfig(head.first)) {
      if (!audioFrameKept_) audioConfigFirst_ = true;
    } else if (!audioFrameKept_) {
      audioFrameKept_ = true;
      // The sample's AAC set-up fits only AAC audio.
      if ((head.first[0] >> 4) != kSoundAac) audioConfigFirst_ = true;
    }
  }
  return true;
}

int64_t FlvAdvanceRepair::AnalyzeFlvTags(int64_t start) {
  if (start >= damagedSize_) return -1;
  int64_t pos = start;
  int64_t runStart = start;
  TagHead head;
  while (!IsStopped() && pos < damagedSize_ && TagAt(damaged_, pos, head)) {
    const int64_t end = pos + static_cast<int64_t>(kTagHeaderSize) + head.dataSize + 4;
    if (!KeepTag(head)) {
      // A dropped tag splits the run. Example: kept 100-150, dropped 150-200 and kept 200-260 give
      // the fragments {100,150} and {200,260}.
      if (pos > runStart) fragments_.push_back({runStart, pos});
      runStart = end;
    } else if (!firstTimestampKnown_) {
      firstTimestampKnown_ = true;
      // The first kept tag of the whole scan, not of this run, sets the time that the inserted
      // set-up tags get.
      firstTimestamp_ = head.timestamp;
    }
    pos = end;
    if (!WaitWhilePaused()) break;
  }
  if (pos > runStart) fragments_.push_back({runStart, pos});
  return pos;
}

// The sample's set-up tags for streams whose own set-up was lost, stamped with
// the time of the first tag kept so the output starts where the data starts.
std::vector<uint8_t> FlvAdvanceRepair::ConfigTagsFor(uint32_t timestamp) const {
  std::vector<uint8_t> tags;
  auto add = [&](const std::vector<uint8_t>& tag) {
    const size_t at = tags.size();
    tags.insert(tags.end(), tag.begin(), tag.end());
    // Bytes 4 to 6 hold the low 24 bits big-endian and byte 7 the high byte, so 0x01020304 is
    // written as 02 03 04 01.
    tags[at + 4] = (timestamp >> 16) & 0xff;
    tags[at + 5] = (timestamp >> 8) & 0xff;
    tags[at + 6] = timestamp & 0xff;
    tags[at + 7] = timestamp >> 24;
  };
  // A set-up tag is added only for a stream with kept frames whose own set-up did not come first,
  // and only when the sample had one.
  if (videoFrameKept_ && !videoConfigFirst_ && !sampleVideoConfig_.empty()) add(sampleVideoConfig_);
  if (audioFrameKept_ && !audioConfigFirst_ && !sampleAudioConfig_.empty()) add(sampleAudioConfig_);
  return tags;
}

std::wstring FlvAdvanceRepair::GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption) {
  if (!damagedPath || !outputFolder) return L"";
  if (IsStopped()) {
    KQ_LOG(log_, kWarning, "Repair was stopped; no repaired video written for:", std::wstring(damagedPath));
    return L"";
  }
  if (fragments_.empty() || sampleHeader_.empty() || !damaged_.isOpen()) {
    // A bare file header would open as a valid, empty video.
    KQ_LOG(log_, kError, "No intact FLV tags found; nothing written for:", std::wstring(damagedPath));
    return L"";
  }
  containers::RepairOutputFile output;
  output.reportFailuresTo(delegate_);
  if (!output.create(outputFolder, KQPath(damagedPath).extension())) {
    KQ_LOG(log_, kError, "Can not create the repaired video in:", std::wstring(outputFolder));
    return L"";
  }
  const std::vector<uint8_t> config = ConfigTagsFor(firstTimestamp_);
  if (!config.empty())
    KQ_LOG(log_, kInfo, "Decoder set-up taken from the sample, bytes:", static_cast<int>(config.size()));
  // Output order: the sample's 13-byte header (ending with PreviousTagSize0), then the inserted
  // set-up tags, then each fragment in scan order.
  bool ok = output.write(sampleHeader_.data(), sampleHeader_.size()) &&
            (config.empty() || output.write(config.data(), config.size()));
  for (const _VideoFragment& fragment : fragments_) {
    for (int64_t pos = fragment.start; ok && pos < fragment.end;) {
      // Copying in 1 MiB steps lets a pause or stop take effect between steps.
      const size_t want = static_cast<size_t>(std::min<int64_t>(kCopyBlock, fragment.end - pos));
      ok = output.copyFrom(damaged_, pos, want);
      pos += static_cast<int64_t>(want);
      if (ok && !WaitWhilePaused()) {
        KQ_LOG(log_, kWarning, "Repair was stopped; the partial repaired video was removed:", output.path());
        return L"";  // the output removes itself
      }
    }
    if (!ok) break;
  }
  if (!ok || !output.finish()) {
    KQ_LOG(log_, kError, "Writing the repaired video failed:", output.path());
    return L"";
  }
  KQ_LOG(log_, kInfo, "Repaired video written:", output.path());
  return output.path();
}
