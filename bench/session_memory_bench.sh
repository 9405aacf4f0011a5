#!/usr/bin/env bash
# Memory and disk over a long session: one process repairs and saves a short
# damaged MP4 (6 s, 320x240, H.264+AAC, cut before its index) N times through
# Reelfix.so, discarding each saved copy as the command line does, and prints
# its resident memory and work-folder files after 10, 100 and 1000 repairs.
# Fails when memory grows more than 10 MiB past its size after 10 repairs or
# a saved result stays in the work folder.
# Usage: bench/session_memory_bench.sh [build-folder] [repairs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
repairs=${2:-1000}
bench="$build/bench/session_memory_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/reelfix-session-XXXXXX")
trap 'rm -rf "$work"' EXIT
clip() {
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
    -t "$1" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$2"
}
clip 3 "$work/sample.mp4"
clip 6 "$work/healthy.mp4"
# Cut before the index: the moov sits at the end of an ffmpeg MP4.
size=$(stat -c %s "$work/healthy.mp4")
head -c $(( size * 8 / 10 )) "$work/healthy.mp4" > "$work/damaged.mp4"

/usr/bin/time -f "peak RSS %M KiB, %e s" "$bench" "$build/bin/Reelfix.so" "$work/damaged.mp4" "$work/sample.mp4" \
  "$work" "$repairs"
