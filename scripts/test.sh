#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build first and the Debian
# package made from it, then the engine tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the desktop
# application core's tests and the engine's scan in pieces under
# ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
jobs=$(nproc)

echo "== Build and test"
# Optimised without debug information: the same code as a release, and a
# fifth less time to build it.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

echo "== The Debian package"
bash scripts/package_check.sh build

if [ "${REELFIX_SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "== Engine and command-line tests under ASan+UBSan"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DREELFIX_SANITIZE=ON -DREELFIX_ENGINE_ONLY=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 1800
fi
if [ "${REELFIX_SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "== Desktop application core tests under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFIXARO_TSAN=ON >/dev/null
  cmake --build build-tsan -j "$jobs" --target app_tests media_mp4_tests
  ctest --test-dir build-tsan -L app --output-on-failure -j "$jobs" --timeout 1800
  echo "== The MP4 scan in pieces under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/media_mp4_tests \
    --gtest_filter='Mp4EncoderRun.*:Mp4AdvanceRepair.NotificationsOfRepairAndSave:Mp4FrameSeparator.Pieces*:Mp4FrameSeparator.PauseResumeAndStop:*ScanInPieces*h264_aac*:*ScanInPieces*gopro_telemetry_foreign*'
fi
echo "All tests passed."
