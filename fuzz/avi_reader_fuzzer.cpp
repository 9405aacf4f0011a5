// The Avi repairer's reader over a fuzzed sample and damaged file.
#include "AviAdvanceRepair.h"
#include "ContainerFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzRepairer<AviAdvanceRepair>(data, size, "avi");
}
