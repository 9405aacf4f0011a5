#!/usr/bin/env bash
# MP4 frame separation throughput: the separator on a ~1 GB H.264+AAC file
# whose index was cut off, side by side with cat of the same file, and the
# separator's peak memory.
# Usage: bench/mp4_separation_bench.sh [build-folder] [size-MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size_mb=${2:-1024}
driver="$build/bench/mp4_separation_bench"
[ -x "$driver" ] || { echo "build first: $driver is missing (ninja -C $build mp4_separation_bench)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/reelfix-mp4bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Making a ~${size_mb} MB H.264+AAC clip..."
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=sample_rate=48000 -ac 2 \
  -t 20 -c:v libx264 -preset ultrafast -b:v 40M -maxrate 40M -bufsize 80M -c:a aac "$work/sample.mp4"
piece=$(stat -c %s "$work/sample.mp4")
loops=$(( size_mb * 1048576 / piece ))
ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$work/sample.mp4" -c copy "$work/full.mp4"
# Cut off the index at the end, as an interrupted recording leaves the file.
bytes=$(( $(stat -c %s "$work/full.mp4") * 98 / 100 ))
truncate -s "$bytes" "$work/full.mp4"
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
cat "$work/full.mp4" > /dev/null   # both runs read from the page cache

timed() {  # OUTPUT COMMAND...: prints "seconds maxRSS-KiB"
  local output=$1
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$output"
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { r = $2 } END { print s, r }' "$work/time.txt"
}
read -r cat_s cat_rss < <(timed /dev/null cat "$work/full.mp4")
read -r one_s one_rss < <(timed "$work/one.txt" "$driver" "$work/sample.mp4" "$work/full.mp4" 1)
read -r sep_s sep_rss < <(timed "$work/stdout.txt" "$driver" "$work/sample.mp4" "$work/full.mp4")
one_line=$(cat "$work/one.txt")
scan_line=$(cat "$work/stdout.txt")
echo
echo "Separation of a ${mb} MB H.264+AAC file without its index (warm page cache, $(nproc) cores)"
printf "%-34s %9s %12s %12s\n" "" "time" "throughput" "peak RSS"
row() { awk -v mb="$mb" -v l="$1" -v s="$2" -v r="$3" 'BEGIN { printf "%-34s %8.2fs %9.0f MB/s %9.1f MiB\n", l, s, mb / s, r / 1024 }'; }
scan_row() { awk -v mb="$mb" -v l="$1" -v s="$2" 'BEGIN { printf "%-34s %8.2fs %9.0f MB/s\n", l, s, mb / s }'; }
row "cat" "$cat_s" "$cat_rss"
row "separator, one walk" "$one_s" "$one_rss"
scan_row "  of which the scan" "$(awk '{ print $NF }' <<<"$one_line")"
row "separator, pieces side by side" "$sep_s" "$sep_rss"
scan_row "  of which the scan" "$(awk '{ print $NF }' <<<"$scan_line")"
echo "one walk: $one_line"
echo "pieces:   $scan_line"
