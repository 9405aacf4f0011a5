#include "SampleProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace containers {

bool SampleOpensWithLibav(const std::string& utf8Path) {
  AVFormatContext* context = nullptr;
  // "file:" keeps a name with a colon from being read as a protocol.
  if (avformat_open_input(&context, ("file:" + utf8Path).c_str(), nullptr, nullptr) != 0) return false;
  avformat_close_input(&context);
  return true;
}

}  // namespace containers
