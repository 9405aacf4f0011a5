// Learns the configuration from a sample and separates a damaged file's
// frames, printing the frame counts and the separation time.
// Usage: mp4_separation_bench <sample> <damaged> [pieces]
// pieces: how many stretches are walked side by side (default: the machine's).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "mp4/Mp4FrameSeparator.h"
#include "mp4/Mp4Inspector.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <sample> <damaged> [pieces]\n", argv[0]);
    return 2;
  }
  media::mp4::Mp4Inspector inspector;
  inspector.setMp4File(argv[1]);
  if (!inspector.parse()) {
    std::fprintf(stderr, "cannot read the sample\n");
    return 1;
  }
  // Everything the sample teaches, as the repair itself uses it.
  auto config = std::make_shared<media::mp4::Mp4RepairConfig>(inspector.learned());

  media::mp4::Mp4FrameSeparator separator(config);
  separator.setFile(argv[2]);
  const unsigned pieces = argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : separator.DefaultScanPieces();
  separator.setParallelScan(pieces, media::mp4::Mp4FrameSeparator::kMinPieceBytes);
  const auto start = std::chrono::steady_clock::now();
  const int code = separator.scan();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("scan %d pieces %u joined %zu video %zu audio %zu seconds %.3f\n", code, pieces,
              separator.piecesJoined(), separator.getVideoFrames().size(), separator.getAudioFrames().size(), seconds);
  return code == 0 ? 0 : 1;
}
