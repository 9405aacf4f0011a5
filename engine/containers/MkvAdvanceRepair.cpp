/*
 * Rebuilds a Matroska file from a damaged one and a healthy sample. Repair records where the
 * sample's Segment, SeekHead, Info and first Cluster start, then finds the first of those elements
 * in the damaged file that LooksLikeElement accepts. GetRepairedVideo writes a prefix from the
 * sample up to that element, or only the sample bytes before its Segment when the damaged file
 * still has its own Segment. WriteSegmentBody then copies the damaged file's Segment children one
 * by one, resyncing on the next believable element after unreadable bytes, and finally the Segment
 * size is rewritten to the output's length. GetRepairedVideo uses the positions Repair finds and
 * the files it leaves open, so Repair must run first.
 */
#include "MkvAdvanceRepair.h"

#include <algorithm>
#include <initializer_list>

#include "BigEndian.h"
#include "EbmlReader.h"
#include "KQPath.h"
#include "RepairOutputFile.h"
#include "SampleProbe.h"

namespace {

// This is the read size of one search window; scanForElements adds 3 bytes of overlap.
constexpr size_t kBlockSize = 1048576;

// Elements the repair may start from, in the order the Matroska layout puts
// them: the first one found in the damaged file decides what the sample
// supplies.
constexpr std::initializer_list<uint32_t> kStartElements = {ebml::kSegment, ebml::kSeekHead, ebml::kInfo,
                                                            ebml::kCluster};
// Four-byte Segment children a walk can pick up again after unreadable bytes.
constexpr std::initializer_list<uint32_t> kResyncElements = {ebml::kCluster,  ebml::kCues,       ebml::kTags,
                                                             ebml::kTracks,   ebml::kInfo,       ebml::kSeekHead,
                                                             ebml::kChapters, ebml::kAttachments};

bool isOneOf(std::initializer_list<uint32_t> ids, uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const char* elementName(uint32_t id) {
  switch (id) {
    case ebml::kSegment:
      return "Segment";
    case ebml::kSeekHead:
      return "SeekHead";
    case ebml::kInfo:
      return "Info";
    case ebml::kCluster:
      return "Cluster";
    default:
      return "none";
  }
}

// Writes the ID big-endian in `length` bytes: 0x1F43B675 with length 4 gives 1F 43 B6 75.
void putId(uint32_t id, int length, uint8_t* out) {
  for (int i = length - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(id & 0xFF);
    id >>= 8;
  }
}

}  // namespace

// Visits every position at or after `from` whose four bytes are one of `ids`
// and that looks like a real element, until `visit` returns true. Returns
// that position, or -1 at the end of the file or on a stop.
template <typename Visit>
static int64_t scanForElements(const util::InputFile& file, int64_t from, std::initializer_list<uint32_t> ids,
                               const std::function<bool()>& keepGoing, Visit visit) {
  // No larger than what is left: a walk resyncs after every damaged spot,
  // and zeroing a whole block each time would cost more than the search.
  const int64_t left = file.size() - std::max<int64_t>(from, 0);
  // Fewer than four bytes can hold no ID.
  if (left < 4) return -1;
  std::string window(static_cast<size_t>(std::min<int64_t>(kBlockSize + 3, left)), '\0');
  // Each block is read 3 bytes longer than the step. With a full read the base moves by
  // kBlockSize, so an ID straddling two blocks is seen and no position is tested twice.
  for (int64_t base = from; base + 3 < file.size();) {
    const int64_t got = file.readAt(base, window.data(), window.size());
    if (got < 4) return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(window.data());
    for (int64_t i = 0; i + 3 < got; ++i) {
      // Every Segment-level ID starts with 0x1_; most bytes are ruled out here.
      if ((bytes[i] & 0xF0) != 0x10) continue;
      const uint32_t id = util::ReadBe32(bytes + i);
      // LooksLikeElement rereads the file at the hit, so windows only find candidates. A visit
      // that returns false keeps the search going.
      if (isOneOf(ids, id) && ebml::LooksLikeElement(file, base + i, id) && visit(base + i, id)) return base + i;
    }
    base += got - 3;
    if (!keepGoing()) return -1;
  }
  return -1;
}

void MkvAdvanceRepair::CloseFiles() {
  damaged_.close();
  sample_.close();
}

int64_t MkvAdvanceRepair::SamplePositionOf(uint32_t element) const {
  switch (element) {
    case ebml::kSegment:
      return sampleSegmentPosition_;
    case ebml::kSeekHead:
      return sampleSeekHeadPosition_;
    case ebml::kInfo:
      return sampleInfoPosition_;
    case ebml::kCluster:
      return sampleClusterPosition_;
    default:
      // 0 also means "not found", and WriteSamplePrefix treats it as a missing element.
      return 0;
  }
}

RepairOutcome MkvAdvanceRepair::AnalyzeSampleVideo() {
  if (samplePath_.empty()) return RepairOutcome::kSampleUnusable;
  const std::string sample = KQPath::ws2s(samplePath_);
  // A sample that SampleOpensWithLibav rejects is unusable, while one that cannot be opened here
  // is a plain failure.
  if (!containers::SampleOpensWithLibav(sample)) {
    KQ_LOG(log_, kError, "[MKV] The sample is not a readable media file:", samplePath_);
    return RepairOutcome::kSampleUnusable;
  }
  if (!sample_.open(sample)) {
    KQ_LOG(log_, kError, "[MKV] Can not open the sample:", samplePath_);
    return RepairOutcome::kFailed;
  }
  // Segment and SeekHead: a later one replaces an earlier one until the first
  // Info; the first Cluster ends the header.
  bool infoSeen = false;
  scanForElements(
      sample_, 0, kStartElements, [this] { return WaitWhilePaused(); },
      [&](int64_t position, uint32_t id) {
        // The first Cluster ends the search, so no prefix reaches past it into the sample's media
        // data. Hits other than a Cluster after Info are ignored.
        if (id == ebml::kCluster) {
          sampleClusterPosition_ = position;
          return true;
        }
        if (infoSeen) return false;
        if (id == ebml::kSegment) sampleSegmentPosition_ = position;
        if (id == ebml::kSeekHead) sampleSeekHeadPosition_ = position;
        if (id == ebml::kInfo) {
          sampleInfoPosition_ = position;
          infoSeen = true;
        }
        return false;
      });
  // A stop during the search ends the repair with kStopped before the damaged file is opened.
  if (IsStopped()) return RepairOutcome::kStopped;
  KQ_LOG(log_, kDebug, "[MKV] Sample Segment at:", static_cast<long long>(sampleSegmentPosition_));
  KQ_LOG(log_, kDebug, "[MKV] Sample first Cluster at:", static_cast<long long>(sampleClusterPosition_));
  return RepairOutcome::kOk;
}

void MkvAdvanceRepair::ScanDamagedVideo() {
  scanForElements(
      damaged_, 0, kStartElements, [this] { return WaitWhilePaused(); },
      [this](int64_t position, uint32_t id) {
        foundPosition_ = position;
        foundElement_ = id;
        return true;
      });
}

int MkvAdvanceRepair::Repair() {
  if (damagedPath_.empty() || samplePath_.empty()) return ResultCode(RepairOutcome::kFailed);
  KQ_LOG(log_, kDebug, "Start ", "Repair");
  ClearStop();
  CloseFiles();
  // Positions from an earlier run are cleared so they cannot shape this run's output.
  foundPosition_ = 0;
  foundElement_ = 0;
  sampleSegmentPosition_ = sampleSeekHeadPosition_ = sampleInfoPosition_ = sampleClusterPosition_ = 0;

  if (const RepairOutcome analysed = AnalyzeSampleVideo(); analysed != RepairOutcome::kOk) return ResultCode(analysed);
  Notify(20);

  if (!damaged_.open(KQPath::ws2s(damagedPath_))) {
    KQ_LOG(log_, kError, "[MKV] Can not open the damaged video:", damagedPath_);
    return ResultCode(RepairOutcome::kFailed);
  }
  damagedSize_ = damaged_.size();
  ScanDamagedVideo();
  KQ_LOG(log_, kInfo, std::string("[MKV] First surviving element: ") + elementName(foundElement_),
         static_cast<long long>(foundPosition_));
  Notify(80);
  // 0 is returned even when no element was found; GetRepairedVideo reports that case.
  return ResultCode(RepairOutcome::kOk);
}

std::wstring MkvAdvanceRepair::GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption) {
  if (!outputFolder || !damaged_.isOpen()) return L"";
  if (foundElement_ == 0) {
    KQ_LOG(log_, kError, "[MKV] No Matroska element survived in the damaged video:", damagedPath_);
    return L"";
  }
  // damagedPath is only used for the extension; the walk always reads the file that Repair opened.
  const std::wstring extension = KQPath(damagedPath ? damagedPath : damagedPath_.c_str()).extension();
  containers::RepairOutputFile output;
  output.reportFailuresTo(delegate_);
  if (!output.create(outputFolder, extension)) {
    KQ_LOG(log_, kError, "[MKV] Can not create the repaired video in:", std::wstring(outputFolder));
    return L"";
  }
  const std::wstring path = output.path();

  // Where the Segment's size field lies in the output, so it can describe
  // the output's own length once that is known.
  int64_t segmentSizeAt = -1;
  int segmentSizeWidth = 0;
  RepairOutcome outcome = RepairOutcome::kOk;
  int64_t bodyFrom = foundPosition_;
  if (foundElement_ == ebml::kSegment) {
    // The sample's EBML header, then the damaged file's own Segment.
    if (sampleSegmentPosition_ > 0 && containers::CopyRange(sample_, 0, sampleSegmentPosition_, output,
                                                            [] { return true; }) != containers::CopyResult::kCopied)
      outcome = RepairOutcome::kFailed;
    ebml::ElementHeader segment;
    if (outcome == RepairOutcome::kOk && ebml::ReadHeader(damaged_, foundPosition_, segment)) {
      uint8_t header[12];
      putId(segment.id, segment.idLength, header);
      // The Segment keeps its ID and size width but gets the unknown size until the final length
      // is known.
      ebml::EncodeUnknownSize(segment.sizeLength, header + segment.idLength);
      // This is the output offset of the size field, used for the rewrite after the body.
      segmentSizeAt = output.written() + segment.idLength;
      segmentSizeWidth = segment.sizeLength;
      if (!output.write(header, static_cast<size_t>(segment.headerLength()))) outcome = RepairOutcome::kFailed;
      // The body walk starts at the Segment's first child. If ReadHeader failed, the walk starts
      // at the Segment itself and no size is rewritten.
      bodyFrom = foundPosition_ + segment.headerLength();
    }
  } else {
    outcome = WriteSamplePrefix(output, segmentSizeAt, segmentSizeWidth);
  }
  if (outcome == RepairOutcome::kOk) outcome = WriteSegmentBody(output, bodyFrom);

  if (outcome == RepairOutcome::kOk && segmentSizeAt >= 0) {
    // The transplanted Segment size described the sample; write this file's.
    const int64_t length = output.written() - (segmentSizeAt + segmentSizeWidth);
    uint8_t size[8];
    // When the length does not fit the width (127 or more for one byte), the unknown size written
    // earlier stays.
    if (ebml::EncodeSize(static_cast<uint64_t>(length), segmentSizeWidth, size) &&
        !output.overwriteAt(segmentSizeAt, size, static_cast<size_t>(segmentSizeWidth)))
      outcome = RepairOutcome::kFailed;
  }
  if (outcome == RepairOutcome::kOk && !output.finish()) outcome = RepairOutcome::kFailed;
  if (outcome != RepairOutcome::kOk) {
    KQ_LOG(log_, kWarning,
           outcome == RepairOutcome::kStopped ? "[MKV] Repair stopped; partial output removed:"
                                              : "[MKV] Writing the repaired video failed; output removed:",
           path);
    // On any failure or stop the output is abandoned and an empty path returned.
    output.abandon();
    return L"";
  }
  KQ_LOG(log_, kDebug, "[MKV] Repaired video written:", path);
  return path;
}

RepairOutcome MkvAdvanceRepair::WriteSamplePrefix(containers::RepairOutputFile& output, int64_t& segmentSizeAt,
                                                  int& segmentSizeWidth) {
  // The prefix is every sample byte before the element the damaged file starts with. Example: the
  // damaged data begins with a Cluster and the sample's first Cluster is at 4,000, so sample bytes
  // 0 to 3,999 come first.
  const int64_t prefixLength = SamplePositionOf(foundElement_);
  if (prefixLength <= 0) {
    KQ_LOG(log_, kWarning,
           "[MKV] The sample lacks the element the damaged video starts with:", elementName(foundElement_));
    // Returning kOk lets the body still be written, only without a header from the sample.
    return RepairOutcome::kOk;
  }
  if (containers::CopyRange(sample_, 0, prefixLength, output, [] { return true; }) != containers::CopyResult::kCopied)
    return RepairOutcome::kFailed;
  ebml::ElementHeader segment;
  if (sampleSegmentPosition_ < prefixLength && ebml::ReadHeader(sample_, sampleSegmentPosition_, segment) &&
      segment.id == ebml::kSegment && sampleSegmentPosition_ + segment.headerLength() <= prefixLength) {
    // The prefix is copied from offset 0, so the sample's Segment size field sits at the same
    // offset in the output.
    segmentSizeAt = sampleSegmentPosition_ + segment.idLength;
    segmentSizeWidth = segment.sizeLength;
    uint8_t unknown[8];
    ebml::EncodeUnknownSize(segmentSizeWidth, unknown);
    // The size stays unknown until GetRepairedVideo knows the output's length. It is set only when
    // the whole Segment header lies inside the prefix.
    if (!output.overwriteAt(segmentSizeAt, unknown, static_cast<size_t>(segmentSizeWidth)))
      return RepairOutcome::kFailed;
  }
  // The sample's own SeekHead and Cues point into the sample; ahead of the
  // damaged file's data they would send a reader to the wrong places.
  if (foundElement_ == ebml::kInfo || foundElement_ == ebml::kCluster) VoidSampleIndexes(output, prefixLength);
  return RepairOutcome::kOk;
}

void MkvAdvanceRepair::VoidSampleIndexes(containers::RepairOutputFile& output, int64_t prefixLength) {
  ebml::ElementHeader segment;
  if (!ebml::ReadHeader(sample_, sampleSegmentPosition_, segment) || segment.id != ebml::kSegment) return;
  // Offsets in the sample prefix equal offsets in the output, so positions read from the sample
  // are overwritten in the output.
  for (int64_t at = sampleSegmentPosition_ + segment.headerLength(); at < prefixLength;) {
    ebml::ElementHeader child;
    // The walk ends at the first child that is unreadable, of unknown size, not a Segment child,
    // or running past the prefix.
    if (!ebml::ReadHeader(sample_, at, child) || child.unknownSize || !ebml::IsSegmentChild(child.id)) return;
    const int64_t total = child.headerLength() + static_cast<int64_t>(child.size);
    if (child.size > static_cast<uint64_t>(prefixLength - at) || total > prefixLength - at) return;
    if ((child.id == ebml::kSeekHead || child.id == ebml::kCues) && total >= 9) {
      // A Void element of the same length: ID EC, then an 8-byte size.
      uint8_t voidHeader[9] = {0xEC};
      // The 9-byte Void header covers the rest of the element: a 200-byte SeekHead becomes EC, an
      // 8-byte size of 191, and its old bytes as payload.
      ebml::EncodeSize(static_cast<uint64_t>(total - 9), 8, voidHeader + 1);
      if (output.overwriteAt(at, voidHeader, sizeof voidHeader))
        KQ_LOG(log_, kDebug, "[MKV] Sample index element voided at:", static_cast<long long>(at));
    }
    at += total;
  }
}

int64_t MkvAdvanceRepair::FindNextElement(int64_t from) {
  return scanForElements(
      damaged_, from, kResyncElements, [this] { return WaitWhilePaused(); }, [](int64_t, uint32_t) { return true; });
}

RepairOutcome MkvAdvanceRepair::WriteSegmentBody(containers::RepairOutputFile& output, int64_t from) {
  const auto keepGoing = [this] { return WaitWhilePaused(); };
  int64_t at = from;
  while (at < damagedSize_) {
    if (!keepGoing()) return RepairOutcome::kStopped;
    ebml::ElementHeader header;
    // Only Segment children count here; anything else goes to the resync search below.
    bool readable = ebml::ReadHeader(damaged_, at, header) && ebml::IsSegmentChild(header.id);
    int64_t next = -1;
    if (readable) {
      const int64_t dataStart = at + header.headerLength();
      // fits needs a known size that ends within the file; end is -1 otherwise.
      const bool fits = !header.unknownSize && header.size <= static_cast<uint64_t>(damagedSize_ - dataStart);
      const int64_t end = fits ? dataStart + static_cast<int64_t>(header.size) : -1;
      if (header.id == ebml::kVoid || header.id == ebml::kCrc32) {
        // One-byte IDs are easily matched by stray bytes: believe them only
        // when a real element (or the end of the file) follows.
        ebml::ElementHeader following;
        // A Void of any fitting size, or a CRC-32 with its 4-byte payload, counts only when it is
        // followed by the end of the file, by another child with a one-byte ID (Void or CRC-32),
        // or by a child that LooksLikeElement accepts.
        readable =
            fits && (header.id == ebml::kVoid || header.size == 4) &&
            (end == damagedSize_ || (ebml::ReadHeader(damaged_, end, following) && ebml::IsSegmentChild(following.id) &&
                                     (following.headerLength() == 1 + following.sizeLength ||
                                      ebml::LooksLikeElement(damaged_, end, following.id))));
      } else {
        readable = ebml::LooksLikeElement(damaged_, at, header.id);
      }
      if (readable && fits) {
        const containers::CopyResult copied = containers::CopyRange(damaged_, at, end, output, keepGoing);
        if (copied == containers::CopyResult::kStopped) return RepairOutcome::kStopped;
        if (copied == containers::CopyResult::kFailed) return RepairOutcome::kFailed;
        at = end;
        continue;
      }
      if (readable && header.id == ebml::kCluster) {
        // Cut off by the end of the file, or of unknown size.
        if (const RepairOutcome cut = WriteCutCluster(output, at, next); cut != RepairOutcome::kOk) return cut;
        // WriteCutCluster leaves next past the whole children it kept, or just past the Cluster
        // header when it kept none, so the walk goes on from there.
        if (next > at) {
          at = next;
          continue;
        }
      } else if (readable) {
        KQ_LOG(log_, kWarning,
               "[MKV] Element cut off by the end of the file, left out at:", static_cast<long long>(at));
        // Any other element running past the end ends the body, and the bytes after it are not
        // written.
        break;
      }
    }
    // Resync finds the next position after at that holds a believable four-byte Segment child. If
    // none is found, the body ends with what was already written.
    next = FindNextElement(at + 1);
    if (IsStopped()) return RepairOutcome::kStopped;
    KQ_LOG(log_, kWarning, "[MKV] Skipped unreadable bytes at:", static_cast<long long>(at));
    if (next < 0) break;
    KQ_LOG(log_, kWarning, "[MKV] Skipped byte count:", static_cast<long long>(next - at));
    at = next;
  }
  return RepairOutcome::kOk;
}

RepairOutcome MkvAdvanceRepair::WriteCutCluster(containers::RepairOutputFile& output, int64_t at, int64_t& next) {
  ebml::ElementHeader cluster;
  if (!ebml::ReadHeader(damaged_, at, cluster)) return RepairOutcome::kFailed;
  const int64_t dataStart = at + cluster.headerLength();
  // Keep the children that are whole; the cluster ends at the first one that
  // is cut off, is garbage, or is no child of a Cluster (the next element).
  int64_t end = dataStart;
  while (end < damagedSize_) {
    ebml::ElementHeader child;
    // Children are taken while each is a valid Cluster child of known size that fits in the file.
    // A following Cluster ID is not a Cluster child, so it ends an unknown-size Cluster.
    if (!ebml::ReadHeader(damaged_, end, child) || child.unknownSize || !ebml::MayContain(ebml::kCluster, child.id))
      break;
    const int64_t childData = end + child.headerLength();
    if (child.size > static_cast<uint64_t>(damagedSize_ - childData)) break;
    end = childData + static_cast<int64_t>(child.size);
  }
  next = end;
  if (end == dataStart) return RepairOutcome::kOk;
  uint8_t header[12];
  putId(cluster.id, cluster.idLength, header);
  // The Cluster keeps its size width. A total too large for that width (127 or more bytes in a
  // 1-byte size) leaves the size unknown.
  if (!ebml::EncodeSize(static_cast<uint64_t>(end - dataStart), cluster.sizeLength, header + cluster.idLength))
    ebml::EncodeUnknownSize(cluster.sizeLength, header + cluster.idLength);
  if (!output.write(header, static_cast<size_t>(cluster.headerLength()))) return RepairOutcome::kFailed;
  const containers::CopyResult copied =
      containers::CopyRange(damaged_, dataStart, end, output, [this] { return WaitWhilePaused(); });
  if (copied == containers::CopyResult::kFailed) return RepairOutcome::kFailed;
  return copied == containers::CopyResult::kStopped ? RepairOutcome::kStopped : RepairOutcome::kOk;
}
