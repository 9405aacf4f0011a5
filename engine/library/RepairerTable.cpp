// Which repairer handles which extension. The manager passes lower-cased
// extensions; each lookup compares the whole text.
#include "RepairerTable.h"

#include "AviAdvanceRepair.h"
#include "FlvAdvanceRepair.h"
#include "MkvAdvanceRepair.h"
#include "Mp4AdvanceVideoRepair.h"
#include "MtsAdvanceRepair.h"
#include "VideoRepairFactory.h"

namespace {

// Container repairers live for the whole process, as the factory keeps them.
template <typename Repairer>
IAdvanceVideoRepair* makeContainerRepairer(VideoRepairFactory&) {
  return new Repairer();
}

// The MP4 repairer releases itself in Destroy and unregisters from the factory first.
IAdvanceVideoRepair* makeMp4Repairer(VideoRepairFactory& factory) {
  return new Mp4AdvanceVideoRepair(&factory);
}

// The MP4 family is listed here and nowhere else: its repair pass writes a
// preview clip, so its save runs the repairer again over the whole file.
constexpr RepairerKind kRepairers[] = {
    {L"flv", makeContainerRepairer<FlvAdvanceRepair>, false},
    {L"avi", makeContainerRepairer<AviAdvanceRepair>, false},
    {L"mts", makeContainerRepairer<MtsAdvanceRepair>, false},
    {L"m2ts", makeContainerRepairer<MtsAdvanceRepair>, false},
    {L"ts", makeContainerRepairer<MtsAdvanceRepair>, false},  // broadcast and recorder captures
    {L"mkv", makeContainerRepairer<MkvAdvanceRepair>, false},
    {L"mp4", makeMp4Repairer, true},
    {L"mov", makeMp4Repairer, true},
    {L"3gp", makeMp4Repairer, true},
    {L"m4v", makeMp4Repairer, true},
};

}  // namespace

RepairerTable ReelfixRepairers() {
  return kRepairers;
}
