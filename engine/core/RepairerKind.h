// What the manager and the factory know of a format: its extension, how to make
// its repairer, and how its results are saved. The list itself is composed by
// the library on top (RepairerTable), so nothing here names a format.
#pragma once

#include <span>
#include <string>

class IAdvanceVideoRepair;
class VideoRepairFactory;

struct RepairerKind {
  const wchar_t* extension;  // lower-cased, without the dot
  // A new repairer; the factory is passed so one that releases itself can unregister.
  IAdvanceVideoRepair* (*create)(VideoRepairFactory& factory);
  // The repair pass wrote only a preview clip: the save asks the repairer to
  // write the whole file again (saveMode 1), and it can list the frames it found.
  bool savesThroughRepairer;
};

using RepairerTable = std::span<const RepairerKind>;

// The entry for a lower-cased extension (compared whole), else null.
inline const RepairerKind* FindRepairerKind(RepairerTable table, const std::wstring& extension) {
  for (const RepairerKind& kind : table)
    if (extension == kind.extension) return &kind;
  return nullptr;
}

// True when advanced results of this extension are saved by their repairer.
inline bool SavesThroughRepairer(RepairerTable table, const std::wstring& extension) {
  const RepairerKind* kind = FindRepairerKind(table, extension);
  return kind && kind->savesThroughRepairer;
}
