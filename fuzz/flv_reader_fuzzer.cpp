// The Flv repairer's reader over a fuzzed sample and damaged file.
#include "ContainerFuzzing.h"
#include "FlvAdvanceRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzRepairer<FlvAdvanceRepair>(data, size, "flv");
}
