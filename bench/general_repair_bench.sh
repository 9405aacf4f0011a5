#!/usr/bin/env bash
# General repair throughput: reelfix (repair + save) on a ~500 MB damaged
# clip, side by side with cat and a plain `ffmpeg -c copy` of the same file.
# Usage: bench/general_repair_bench.sh [build-folder] [size-MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size_mb=${2:-500}
reelfix="$build/bin/reelfix"
[ -x "$reelfix" ] || { echo "build first: $reelfix is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/reelfix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"

echo "Making a ~${size_mb} MB clip..."
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440 \
  -t 4 -c:v mpeg4 -q:v 1 -c:a aac -shortest "$work/piece.mkv"
piece=$(stat -c %s "$work/piece.mkv")
loops=$(( size_mb * 1048576 / piece ))
ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$work/piece.mkv" -c copy "$work/clip.mkv"
head -c 1048576 /dev/urandom >> "$work/clip.mkv"   # a tail of garbage, as a pulled card leaves
bytes=$(stat -c %s "$work/clip.mkv")
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
cat "$work/clip.mkv" > /dev/null                    # every run reads from the page cache

# timed COMMAND...: "seconds maxRSS-KiB" of one run, after flushing earlier
# writes so that no run pays for the one before it.
timed() {
  sync
  /usr/bin/time -o "$work/time.txt" -f "%e %M" "$@" >"$work/stdout.txt" 2>/dev/null || true
  tail -1 "$work/time.txt"
}
min() { sort -n | head -1; }

: >"$work/cat" >"$work/copy" >"$work/reelfix" >"$work/repair" >"$work/save"
for _ in 1 2 3; do
  rm -rf "$work/out" "$work/copy.mkv"
  timed cat "$work/clip.mkv" >>"$work/cat"
  timed ffmpeg -nostdin -v error -y -i "$work/clip.mkv" -codec copy "$work/copy.mkv" >>"$work/copy"
  timed "$reelfix" repair "$work/clip.mkv" -o "$work/out" --json >>"$work/reelfix"
  awk -F'"repairSeconds": |, "saveSeconds": |}' '/repairSeconds/ { print $2 >> "'"$work/repair"'"; print $3 >> "'"$work/save"'" }' "$work/stdout.txt"
done

row() {  # label seconds rss-KiB
  awk -v l="$1" -v s="$2" -v r="$3" -v mb="$mb" \
    'BEGIN { printf "%-34s %8.2f s %9.0f MB/s %9s\n", l, s, (s > 0 ? mb / s : 0), (r == "" ? "" : sprintf("%.1f MiB", r / 1024)) }'
}
echo
echo "General repair of a ${mb} MB damaged Matroska clip (best of 3, warm page cache)"
printf "%-34s %10s %14s %12s\n" "" "time" "throughput" "peak RSS"
row "cat" $(min <"$work/cat")
row "ffmpeg -codec copy" $(min <"$work/copy")
row "reelfix repair (repair + save)" $(min <"$work/reelfix")
row "  of which the repair (remux)" "$(min <"$work/repair")" ""
row "  of which the save (copy)" "$(min <"$work/save")" ""
awk -v r="$(min <"$work/repair")" -v c="$(min <"$work/copy" | cut -d' ' -f1)" \
  'BEGIN { printf "\nrepair / plain ffmpeg remux: %.3f (overhead %+.1f %%)\n", r / c, (r / c - 1) * 100 }'
