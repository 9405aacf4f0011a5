// The one judgement of a repaired file, after every repair of every kind: is
// it kept as repaired, kept with a warning, or a failure, and what the host
// is told. It only weighs what was measured; measuring is the manager's job.
#pragma once

#include <cstdint>
#include <string>

#include "ResultDecodeCheck.h"

namespace kq {

struct ResultFacts {
  bool advanced = false;       // an advanced repair (with a sample) made it
  bool videoExpected = false;  // the damaged file, or its sample, holds video
  DecodeHealth decoding;       // the start of the result, decoded
  int64_t damagedBytes = 0;    // size of the damaged file
  int64_t unusedBytes = -1;    // what the scan stepped over, -1 when not reported
};

enum class VerdictKind { kKept, kKeptWithWarning, kFailed };

struct Verdict {
  VerdictKind kind = VerdictKind::kKept;
  std::string text;  // the cause (failure) or the warning; empty when kept plainly
};

Verdict JudgeResult(const ResultFacts& facts);

}  // namespace kq
