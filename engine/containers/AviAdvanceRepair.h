// Advanced repair of AVI files: the healthy sample's header part, then the
// damaged file's data chunks in a fresh "movi" list, then a rebuilt legacy
// index ("idx1"). Only the chunks the walk recognised are copied, so every
// index offset points at its chunk as it lies in the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AviFormat.h"
#include "ContainerAdvanceRepair.h"
#include "InputFile.h"
#include "RepairOutputFile.h"

// AVI 1.0 index entry (AVIOLDINDEX): offsets count from the "movi" code.
struct _avioldindex_entry {
  uint32_t dwChunkId;
  uint32_t dwFlags;
  uint32_t dwOffset;
  uint32_t dwSize;
};

class AviAdvanceRepair final : public ContainerAdvanceRepair {
 public:
  AviAdvanceRepair() = default;
  ~AviAdvanceRepair() { CloseFiles(); }

  std::wstring GetExtension() override { return L"avi"; }
  // 0 when at least one chunk was indexed; -1 when none was, the damaged file
  // cannot be read or the output would pass 4 GiB; -2 for a missing or
  // unusable sample.
  int Repair() override;
  std::wstring GetRepairedVideo(const wchar_t* damagedPath, const wchar_t* outputFolder, _VideoOption option) override;

  static bool VerifyAviDataBlock(const uint8_t* fourcc) { return avi::IsDataChunkId(fourcc); }

  const std::vector<_avioldindex_entry>& index() const { return index_; }
  int64_t moviPosition() const { return moviPosition_; }

 protected:
  void CloseFiles() override;

 private:
  struct ChunkHead {
    uint8_t id[4] = {};
    uint32_t size = 0;
    uint8_t listType[4] = {};
    bool hasListType = false;
  };
  // A stretch of the damaged file copied unchanged into the output's "movi" list.
  struct CopyRun {
    int64_t source;
    int64_t length;
  };

  RepairOutcome AnalyzeSampleVideo();
  int64_t LocateMovi();
  // Empties what one walk of the movi data finds.
  void ResetWalk();
  void RebuildIndex(int64_t start, bool dropLeadingInterFrames);
  bool TakeChunk(int64_t& cursor, const ChunkHead& head, bool dropLeadingInterFrames);
  // The first chunk or list that a walk can continue from in [from, limit); -1 when none.
  int64_t Resync(int64_t from, int64_t limit);
  bool ReadHead(int64_t pos, ChunkHead& head) const;
  bool IsBoundary(int64_t pos) const;
  int64_t ChunkEnd(int64_t pos, const ChunkHead& head) const;
  bool Confirmed(int64_t pos, const ChunkHead& head) const;
  bool BelievedInRun(int64_t pos, const ChunkHead& head);
  bool LooksLikeIndexEntries(int64_t pos, const ChunkHead& head) const;
  bool WriteMovieData(containers::RepairOutputFile& output);
  void ResetResults();

  util::InputFile damaged_;
  util::InputFile sample_;
  int64_t damagedSize_ = 0;
  int64_t sampleMoviOffset_ = 0;
  std::vector<uint8_t> sampleHeader_;  // the sample's bytes before its "movi" list
  avi::HeaderInfo headerInfo_;
  int64_t moviPosition_ = -1;
  uint64_t moviSize_ = 0;
  std::vector<_avioldindex_entry> index_;
  std::vector<CopyRun> runs_;
  uint32_t videoFrames_ = 0;
  bool keyFrameSeen_ = false;
  int droppedLeading_ = 0;
  int resyncs_ = 0;
  int64_t skippedBytes_ = 0;
  bool tooLarge_ = false;
};
