/*
 * Carries track details from a sample file into an already-muxed MP4 by editing the result file in
 * place. readMovieBox loads the top-level moov box into memory, and placesOf turns each trak into
 * TrackPlaces, which are byte offsets into that copy. ResultFile writes only changed bytes, and it
 * updates the in-memory copy and the file together, so each later step sees the earlier edits. The
 * matrix, timecode and telemetry edits keep every size unchanged. The video sample entry goes last
 * because it resizes moov and rewrites it whole, which is only done when moov ends the file.
 */
#include "mp4/Mp4ResultTrackDetails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "BigEndian.h"
#include "mp4/Mp4TrackDetails.h"

namespace media::mp4 {

namespace {

// A movie box of real results is a few megabytes at most.
constexpr uint64_t kMaxMovieBox = 64u << 20;
// Timecode entry (QuickTime): box header, reserved, data reference index,
// reserved (4), then flags, time scale, frame duration, frames per second.
constexpr size_t kTimecodeFieldsBegin = 20;
// The fields from byte 20 up to byte 33 are flags (4), time scale (4), frame duration (4) and
// frames per second (1), which makes 13 bytes.
constexpr size_t kTimecodeFieldsEnd = 33;

void writeBe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// size counts the header, payload() is the first byte after the header, and end() is one past the
// box's last byte.
struct Box {
  uint32_t type = 0;
  uint64_t start = 0;  // in the buffer or file it was read from
  uint64_t headerSize = 0;
  uint64_t size = 0;
  uint64_t payload() const { return start + headerSize; }
  uint64_t end() const { return start + size; }
};

// The box at `at` when it lies wholly inside [at, end).
std::optional<Box> boxAt(const uint8_t* bytes, uint64_t at, uint64_t end) {
  // A box needs at least its 8-byte size and type inside [at, end), and the check is written so
  // the subtraction cannot wrap.
  if (end < at || end - at < 8) return std::nullopt;
  Box box;
  box.start = at;
  box.size = util::ReadBe32(bytes + at);
  box.type = util::ReadBe32(bytes + at + 4);
  box.headerSize = 8;
  // A size of 1 means a 64-bit size follows the type, which makes the header 16 bytes.
  if (box.size == 1) {
    if (end - at < 16) return std::nullopt;
    box.size = util::ReadBe64(bytes + at + 8);
    box.headerSize = 16;
  } else if (box.size == 0) {
    // A size of 0 means the box runs to end.
    box.size = end - at;
  }
  // Since every accepted size is at least 8, a caller that steps to end() always moves forward.
  if (box.size < box.headerSize || box.size > end - at) return std::nullopt;
  return box;
}

// skipFirst passes over fixed fields that sit before the child boxes, such as the 78 bytes of a
// visual entry. The walk stops at the first child that does not parse, so boxes after it are never
// visited.
void forEachChild(const uint8_t* bytes, const Box& parent, uint64_t skipFirst,
                  const std::function<void(const Box&)>& visit) {
  uint64_t at = parent.payload() + skipFirst;
  while (const auto child = boxAt(bytes, at, parent.end())) {
    visit(*child);
    at = child->end();
  }
}

// Where a track's details lie, as offsets into the movie box's bytes.
struct TrackPlaces {
  // handlerType stays 0 until an hdlr is read, and each optional stays empty when its box is
  // missing or too short.
  uint32_t handlerType = 0;
  std::optional<uint64_t> matrix;
  std::optional<Box> entry;  // the first sample entry
  std::optional<uint64_t> firstChunk;
  std::optional<uint32_t> firstSampleSize;
};

TrackPlaces placesOf(const std::vector<uint8_t>& moov, const Box& trak) {
  const uint8_t* bytes = moov.data();
  TrackPlaces places;
  std::function<void(const Box&)> visit = [&](const Box& box) {
    const uint64_t payload = box.payload();
    const uint64_t length = box.end() - payload;
    if (box.type == FourCC("tkhd") && length >= 1) {
      // The tkhd matrix follows the version-dependent times, track ID, reserved and duration, then
      // 16 bytes of reserved, layer, group and volume. For version 1 that is 36+16=52 bytes into
      // the payload, and for version 0 it is 24+16=40. The 36-byte matrix must fit in the box.
      const uint64_t matrixAt = (bytes[payload] == 1 ? 4 + 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4 + 4) + 16;
      if (length >= matrixAt + 36) places.matrix = payload + matrixAt;
    } else if (box.type == FourCC("hdlr") && length >= 12 && places.handlerType == 0) {
      places.handlerType = util::ReadBe32(bytes + payload + 8);
    } else if (box.type == FourCC("mdia") || box.type == FourCC("minf") || box.type == FourCC("stbl")) {
      // visit calls itself through the captured std::function, so mdia, minf and stbl are searched
      // at any depth below the trak.
      forEachChild(bytes, box, 0, visit);
    } else if (box.type == FourCC("stsd") && length >= 8) {
      // The first entry starts after stsd's version, flags and entry count (payload+8).
      if (const auto entry = boxAt(bytes, payload + 8, box.end())) places.entry = entry;
    } else if ((box.type == FourCC("stco") || box.type == FourCC("co64")) && length >= 8 &&
               util::ReadBe32(bytes + payload + 4) > 0) {
      // The first chunk offset is taken only when the entry count is non-zero. It sits at
      // payload+8 and is 8 bytes wide in co64, 4 bytes in stco.
      const bool wide = box.type == FourCC("co64");
      if (length >= 8 + (wide ? 8u : 4u))
        places.firstChunk = wide ? util::ReadBe64(bytes + payload + 8) : util::ReadBe32(bytes + payload + 8);
    } else if (box.type == FourCC("stsz") && length >= 12) {
      // A non-zero constant size applies to every sample. Otherwise the first entry of the size
      // table at payload+12 is used, provided the sample count at payload+8 is non-zero.
      const uint32_t constant = util::ReadBe32(bytes + payload + 4);
      if (constant != 0) {
        places.firstSampleSize = constant;
      } else if (util::ReadBe32(bytes + payload + 8) > 0 && length >= 16) {
        places.firstSampleSize = util::ReadBe32(bytes + payload + 12);
      }
    }
  };
  forEachChild(bytes, trak, 0, visit);
  return places;
}

// Loops over partial reads. Either an error or end of file (a return of 0) makes it return false.
bool readAt(int fd, uint64_t offset, void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAt(int fd, uint64_t offset, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t put = ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
    if (put <= 0) return false;
    bytes += put;
    offset += static_cast<uint64_t>(put);
    length -= static_cast<size_t>(put);
  }
  return true;
}

// Finds the top-level movie box and reads it whole.
std::optional<uint64_t> readMovieBox(int fd, uint64_t fileSize, std::vector<uint8_t>* moov) {
  uint64_t at = 0;
  // Each top-level box is checked by the same rules as boxAt, so at stays within fileSize and
  // always moves forward.
  while (fileSize - at >= 8) {
    uint8_t header[16] = {};
    // Near the end of the file fewer than 16 bytes are read, and the unread header bytes stay
    // zero.
    if (!readAt(fd, at, header, std::min<uint64_t>(16, fileSize - at))) return std::nullopt;
    uint64_t size = util::ReadBe32(header);
    uint64_t headerSize = 8;
    if (size == 1) {
      if (fileSize - at < 16) return std::nullopt;
      size = util::ReadBe64(header + 8);
      headerSize = 16;
    } else if (size == 0) {
      size = fileSize - at;
    }
    if (size < headerSize || size > fileSize - at) return std::nullopt;
    if (util::ReadBe32(header + 4) == FourCC("moov")) {
      // The size is capped before the buffer is resized, so a forged size cannot make the resize
      // allocate an arbitrary amount.
      if (size > kMaxMovieBox) return std::nullopt;
      moov->resize(size);
      if (!readAt(fd, at, moov->data(), size)) return std::nullopt;
      return at;
    }
    at += size;
  }
  return std::nullopt;
}

// moov_ is a reference to the caller's copy, so edits made here are also in the buffer that
// carryVideoEntry later rewrites whole.
class ResultFile {
 public:
  ResultFile(int fd, uint64_t fileSize, uint64_t moovAt, std::vector<uint8_t>& moov)
      : fd_(fd), fileSize_(fileSize), moovAt_(moovAt), moov_(moov) {}
  // Rewrites bytes inside the movie box when they differ.
  bool replaceInMovie(uint64_t offset, const uint8_t* bytes, size_t length) {
    // The offset is relative to the start of moov and is checked so that neither comparison can
    // wrap.
    if (offset > moov_.size() || length > moov_.size() - offset) return false;
    // Equal bytes cost no write. Changed bytes are copied into the buffer first, so the buffer
    // matches even if the write then fails.
    if (std::memcmp(moov_.data() + offset, bytes, length) == 0) return true;
    std::memcpy(moov_.data() + offset, bytes, length);
    return writeAt(fd_, moovAt_ + offset, bytes, length);
  }
  // This writes anywhere in the file and leaves the moov copy as it was. Here it is used for the
  // timecode sample, which sits at a file offset taken from the chunk table.
  bool replaceInFile(uint64_t offset, const uint8_t* bytes, size_t length) {
    if (offset > fileSize_ || length > fileSize_ - offset) return false;
    return writeAt(fd_, offset, bytes, length);
  }

 private:
  int fd_;
  uint64_t fileSize_;
  uint64_t moovAt_;
  std::vector<uint8_t>& moov_;
};

void note(std::vector<std::string>* notes, const std::string& line) {
  if (notes) notes->push_back(line);
}

// A video track without a usable tkhd is not a failure; a note is added only when the configured
// matrix differs from the identity.
bool carryMatrix(ResultFile& file, const TrackPlaces& video, const Mp4RepairConfig& config,
                 std::vector<std::string>* notes) {
  if (!video.matrix) {
    if (config.displayMatrix != kIdentityMatrix) note(notes, "display matrix not carried: no video track header");
    return true;
  }
  uint8_t bytes[36];
  for (size_t i = 0; i < config.displayMatrix.size(); ++i)
    writeBe32(bytes + 4 * i, static_cast<uint32_t>(config.displayMatrix[i]));
  // The 36 bytes are the matrix's nine 32-bit values in big-endian order. They are written only
  // where they differ.
  return file.replaceInMovie(*video.matrix, bytes, sizeof bytes);
}

bool carryTimecode(ResultFile& file, const TrackPlaces& timecode,
                   const Mp4RepairConfig& config, std::vector<std::string>* notes) {
  const std::vector<uint8_t>& learned = config.timecodeEntry;
  const Box& entry = *timecode.entry;
  bool ok = true;
  // When the sizes are equal, the learned entry's payload replaces the written one; its size and
  // type stay as the muxer wrote them.
  if (entry.size == learned.size()) {
    ok = file.replaceInMovie(entry.payload(), learned.data() + entry.headerSize, learned.size() - entry.headerSize);
  } else if (entry.size >= kTimecodeFieldsEnd && learned.size() >= kTimecodeFieldsEnd) {
    ok = file.replaceInMovie(entry.start + kTimecodeFieldsBegin, learned.data() + kTimecodeFieldsBegin,
                             kTimecodeFieldsEnd - kTimecodeFieldsBegin);
  } else {
    note(notes, "timecode description not carried: unknown layout");
  }
  // The start frame is handled whatever happened to the description above.
  if (!config.hasTimecodeStart) return ok;
  // The start frame is written only when the first sample is a single 4-byte frame number at the
  // first chunk's offset.
  if (!timecode.firstChunk || timecode.firstSampleSize != 4u) {
    note(notes, "timecode start not carried: the timecode sample cannot be found");
    return ok;
  }
  uint8_t frame[4];
  writeBe32(frame, config.timecodeStartFrame);
  // The write runs even if ok is already false, and its result is combined with ok.
  return file.replaceInFile(*timecode.firstChunk, frame, sizeof frame) && ok;
}

bool carryTelemetryEntry(ResultFile& file, const TrackPlaces& telemetry, const Mp4RepairConfig& config,
                         std::vector<std::string>* notes) {
  const std::vector<uint8_t>& learned = config.telemetryEntry;
  const Box& entry = *telemetry.entry;
  // A size mismatch is not an error: the muxer's entry stays and the function returns true.
  if (entry.size != learned.size()) {
    note(notes, "telemetry sample entry kept as the muxer wrote it: " + std::to_string(learned.size()) +
                    " bytes in the sample, " + std::to_string(entry.size) + " in the result");
    return true;
  }
  return file.replaceInMovie(entry.payload(), learned.data() + entry.headerSize, learned.size() - entry.headerSize);
}

// The codec family a visual sample entry stores: its frames are the same
// length-prefixed units under each of these names (parameter sets in the
// stream for avc3 and hev1, Dolby Vision for the dv ones), or ProRes frames
// under each profile's name.
char entryFamily(uint32_t type) {
  // Each name's four characters are read as a big-endian code to compare with type. The result is
  // 'a' for AVC names, 'h' for HEVC, 'p' for ProRes, and 0 for anything else.
  for (const char* avc : {"avc1", "avc3", "dvav", "dva1"})
    if (type == util::ReadBe32(reinterpret_cast<const uint8_t*>(avc))) return 'a';
  for (const char* hevc : {"hvc1", "hev1", "dvh1", "dvhe"})
    if (type == util::ReadBe32(reinterpret_cast<const uint8_t*>(hevc))) return 'h';
  for (const char* prores : {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"})
    if (type == util::ReadBe32(reinterpret_cast<const uint8_t*>(prores))) return 'p';
  return 0;
}

// A visual sample entry's boxes follow its 78 bytes of fields (ISO/IEC
// 14496-12 §12.1.3).
constexpr uint64_t kVisualEntryFields = 78;

// lengthSizeMinusOne of the avcC or hvcC inside a whole entry, or -1.
int entryLengthSizeCode(const uint8_t* entry, size_t size) {
  // entry is parsed as a box at offset 0. It must hold the visual fields before any child can be
  // read.
  const auto box = boxAt(entry, 0, size);
  if (!box || box->size < box->headerSize + kVisualEntryFields) return -1;
  int code = -1;
  forEachChild(entry, *box, kVisualEntryFields, [&](const Box& child) {
    const uint64_t length = child.end() - child.payload();
    // The low two bits of avcC byte 4 and of hvcC byte 21 hold lengthSizeMinusOne. If more than
    // one record is present, the last one found wins.
    if (child.type == FourCC("avcC") && length > 4) code = entry[child.payload() + 4] & 3;
    if (child.type == FourCC("hvcC") && length > 21) code = entry[child.payload() + 21] & 3;
  });
  return code;
}

// The boxes from the movie box down to the video track's sample
// description, outermost first; empty when they are not all there.
std::vector<Box> videoEntryPath(const std::vector<uint8_t>& moov, const Box& movie) {
  const uint8_t* bytes = moov.data();
  std::vector<Box> path;
  forEachChild(bytes, movie, 0, [&](const Box& trak) {
    // Only the first trak whose handler is vide is used; a non-empty path makes every later trak
    // return at once.
    if (!path.empty() || trak.type != FourCC("trak") || placesOf(moov, trak).handlerType != FourCC("vide")) return;
    std::vector<Box> chain{movie, trak};
    for (const char* type : {"mdia", "minf", "stbl", "stsd"}) {
      std::optional<Box> next;
      forEachChild(bytes, chain.back(), 0, [&](const Box& child) {
        if (!next && child.type == util::ReadBe32(reinterpret_cast<const uint8_t*>(type))) next = child;
      });
      if (!next) return;
      chain.push_back(*next);
    }
    path = std::move(chain);
  });
  return path;
}

// Puts the sample's whole video sample entry in place of the muxer's, so
// players see what the camera wrote: its name (hev1, dvh1, avc3...) and every
// box in it (Dolby Vision's dvcC or dvvC, colour, pixel aspect). Taken only
// where it describes the frames as saved: the same codec, the same length
// prefixes. The movie box grows or shrinks, so it must end the file, where
// no chunk offset moves with it.
bool carryVideoEntry(int fd, uint64_t fileSize, uint64_t moovAt, std::vector<uint8_t>& moov,
                     const Mp4RepairConfig& config, std::vector<std::string>* notes) {
  const std::vector<uint8_t>& learned = config.videoEntry;
  if (learned.size() < 8) return true;
  // Offsets in moov are relative to its first byte, and its header is 16 bytes when it uses a
  // 64-bit size.
  const Box movie{FourCC("moov"), 0, util::ReadBe32(moov.data()) == 1 ? 16u : 8u, moov.size()};
  const std::vector<Box> path = videoEntryPath(moov, movie);
  if (path.empty()) return true;
  const Box& stsd = path.back();
  // The first sample entry follows stsd's version, flags and entry count.
  const std::optional<Box> entry = boxAt(moov.data(), stsd.payload() + 8, stsd.end());
  if (!entry) return true;
  const uint32_t learnedType = util::ReadBe32(learned.data() + 4);
  const uint32_t writtenType = util::ReadBe32(moov.data() + entry->start + 4);
  // The entry is left as it is, with no note, unless both names belong to the same known codec
  // family.
  if (entryFamily(learnedType) == 0 || entryFamily(learnedType) != entryFamily(writtenType)) return true;
  if (entry->size == learned.size() && std::memcmp(moov.data() + entry->start, learned.data(), learned.size()) == 0)
    return true;
  // Width and height (ISO/IEC 14496-12 §12.1.3): a picture of another size
  // is not the sample's stream, and nothing of its entry belongs here.
  constexpr size_t kSizeFields = 8 + 24;
  if (entry->size < kSizeFields + 4 || learned.size() < kSizeFields + 4 ||
      std::memcmp(moov.data() + entry->start + kSizeFields, learned.data() + kSizeFields, 4) != 0)
    return true;
  auto keep = [&](const std::string& why) {
    note(notes, "video sample entry kept as the muxer wrote it (" + FourCCText(writtenType) + "): " + why);
    return true;
  };
  // ProRes entries have no length prefixes to compare. AVC and HEVC entries need the same valid
  // code on both sides.
  const int learnedCode = entryLengthSizeCode(learned.data(), learned.size());
  if (entryFamily(learnedType) != 'p' &&
      (learnedCode < 0 || learnedCode != entryLengthSizeCode(moov.data() + entry->start, entry->size)))
    return keep("the frames' length prefixes differ from the sample's");
  // Only a moov at the end of the file can change size without moving the media that the chunk
  // offsets point to.
  if (moovAt + moov.size() != fileSize) return keep("the movie box does not end the file");
  // For example, a learned entry of 180 bytes replacing 150 written bytes gives a change of +30,
  // and each box on the path from moov to stsd grows by 30.
  const int64_t change = static_cast<int64_t>(learned.size()) - static_cast<int64_t>(entry->size);
  for (const Box& box : path) {
    // Only the 32-bit size field at each box's start is rewritten, so each box needs an 8-byte
    // header and a new size that still fits in 32 bits.
    if (box.headerSize != 8 || static_cast<int64_t>(box.size) + change > int64_t{UINT32_MAX})
      return keep("a box around it has a 64-bit size");
  }
  // The new box is the bytes before the entry, then the learned entry, then the bytes after the
  // old entry.
  std::vector<uint8_t> grown(moov.begin(), moov.begin() + static_cast<int64_t>(entry->start));
  grown.insert(grown.end(), learned.begin(), learned.end());
  grown.insert(grown.end(), moov.begin() + static_cast<int64_t>(entry->end()), moov.end());
  // Each box on the path starts before the entry, so its start offset is the same in grown.
  for (const Box& box : path) writeBe32(grown.data() + box.start, static_cast<uint32_t>(box.size + change));
  if (!writeAt(fd, moovAt, grown.data(), grown.size())) return false;
  // A shorter moov leaves stale bytes past its new end, so the file is cut to length. A longer one
  // extends the file through the write.
  if (change < 0 && ::ftruncate(fd, static_cast<off_t>(moovAt + grown.size())) != 0) return false;
  // The caller's copy now matches the file.
  moov.swap(grown);
  return true;
}

}  // namespace

bool CarrySampleTrackDetails(const std::string& resultPath, const Mp4RepairConfig& config,
                             std::vector<std::string>* notes) {
  // Never a link: only the file the muxer has just created is written.
  const int fd = ::open(resultPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  // Nothing has been allocated yet, so a failed open needs no cleanup.
  if (fd < 0) return false;
  struct stat info {};
  std::vector<uint8_t> moov;
  std::optional<uint64_t> moovAt;
  // Only regular files are read. A failed fstat leaves moovAt empty, which closes the file and
  // returns false.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    moovAt = readMovieBox(fd, static_cast<uint64_t>(info.st_size), &moov);
  if (!moovAt) {
    ::close(fd);
    return false;
  }
  std::vector<TrackPlaces> tracks;
  // The offsets are relative to the start of moov.
  const Box movie{FourCC("moov"), 0, util::ReadBe32(moov.data()) == 1 ? 16u : 8u, moov.size()};
  forEachChild(moov.data(), movie, 0, [&](const Box& box) {
    if (box.type == FourCC("trak")) tracks.push_back(placesOf(moov, box));
  });
  // find returns the first matching track in file order.
  auto find = [&](const std::function<bool(const TrackPlaces&)>& wanted) -> const TrackPlaces* {
    for (const TrackPlaces& track : tracks)
      if (wanted(track)) return &track;
    return nullptr;
  };
  // Gives the code of the track's first sample entry, or 0 when the track has no stsd entry.
  auto entryType = [&](const TrackPlaces& track) {
    return track.entry ? util::ReadBe32(moov.data() + track.entry->start + 4) : 0u;
  };

  ResultFile file(fd, static_cast<uint64_t>(info.st_size), *moovAt, moov);
  bool ok = true;
  // The matrix is carried into the first track whose handler is vide.
  if (const TrackPlaces* video = find([](const TrackPlaces& t) { return t.handlerType == FourCC("vide"); })) {
    ok = carryMatrix(file, *video, config, notes) && ok;
  } else if (config.displayMatrix != kIdentityMatrix) {
    note(notes, "display matrix not carried: no video track");
  }
  if (!config.timecodeEntry.empty()) {
    if (const TrackPlaces* timecode = find([&](const TrackPlaces& t) { return entryType(t) == FourCC("tmcd"); })) {
      ok = carryTimecode(file, *timecode, config, notes) && ok;
    } else {
      note(notes, "timecode track not carried: the muxer wrote none");
    }
  }
  if (!config.telemetryEntry.empty()) {
    if (const TrackPlaces* telemetry = find([&](const TrackPlaces& t) { return entryType(t) == FourCC("gpmd"); }))
      ok = carryTelemetryEntry(file, *telemetry, config, notes) && ok;
  }
  // Last: it moves every box behind the entry, which the steps above found by place.
  ok = carryVideoEntry(fd, static_cast<uint64_t>(info.st_size), *moovAt, moov, config, notes) && ok;
  // Every step runs even after an earlier one fails, and a failed close makes the whole call
  // return false.
  return ::close(fd) == 0 && ok;
}

}  // namespace media::mp4
