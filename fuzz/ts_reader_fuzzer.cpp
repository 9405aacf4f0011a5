// The Mts repairer's reader over a fuzzed sample and damaged file.
#include "ContainerFuzzing.h"
#include "MtsAdvanceRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzRepairer<MtsAdvanceRepair>(data, size, "ts");
}
