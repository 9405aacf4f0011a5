#!/usr/bin/env bash
# MP4 advanced repair end to end: reelfix (scan, preview, save) on a ~1 GB
# H.264+AAC file whose moov was lost, side by side with a plain
# `ffmpeg -c copy` of the healthy original and cat of the damaged file.
# Usage: bench/mp4_repair_bench.sh [build-folder] [size-MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size_mb=${2:-1000}
reelfix="$build/bin/reelfix"
[ -x "$reelfix" ] || { echo "build first: $reelfix is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/reelfix-mp4-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"

echo "Making a ~${size_mb} MB H.264+AAC clip and cutting off its moov..."
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 0 -g 25 -b:v 40M -c:a aac -b:a 128k -shortest "$work/sample.mp4"
piece=$(stat -c %s "$work/sample.mp4")
loops=$(( size_mb * 1048576 / piece ))
ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$work/sample.mp4" -c copy "$work/healthy.mp4"
moov=$(grep -obUaP 'moov' "$work/healthy.mp4" | tail -1 | cut -d: -f1)
head -c $(( moov - 4 )) "$work/healthy.mp4" > "$work/damaged.mp4"
bytes=$(stat -c %s "$work/damaged.mp4")
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
cat "$work/damaged.mp4" "$work/healthy.mp4" > /dev/null

timed() {  # prints "seconds maxRSS-KiB"
  sync
  /usr/bin/time -o "$work/time.txt" -f "%e %M" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time.txt"
}
# Three rounds, the remux and the repair taking turns, each writing its
# 1 GB where its own previous output was just deleted: on this disk, writing
# into fresh space or after a deletion differs by seconds. A first round
# sets that up and is not counted.
rounds=3
: > "$work/rounds.txt"
for round in $(seq 0 "$rounds"); do
  read -r cat_s cat_kb < <(timed cat "$work/damaged.mp4")
  rm -f "$work/copy.mp4"
  read -r copy_s copy_kb < <(timed ffmpeg -nostdin -v error -y -i "$work/healthy.mp4" -c copy "$work/copy.mp4")
  rm -rf "$work/out"
  read -r fix_s fix_kb < <(timed "$reelfix" repair "$work/damaged.mp4" --sample "$work/sample.mp4" -o "$work/out")
  [ -s "$work/out/damaged.mp4" ] || { echo "the repair saved nothing; see $XDG_STATE_HOME/reelfix/KqVideoRepair.log" >&2; exit 1; }
  stages=$(grep -o '\[mp4 stage\] [a-z]* ms: [0-9]*' "$XDG_STATE_HOME/reelfix/KqVideoRepair.log" | tail -3 | awk '{ printf "%s %s ", $3, $5 }')
  [ "$round" -eq 0 ] || echo "$round $cat_s $cat_kb $copy_s $copy_kb $fix_s $fix_kb $stages" >> "$work/rounds.txt"
done
echo
echo "MP4 advanced repair of a ${mb} MB H.264+AAC file without its moov (warm page cache, $rounds rounds)"
printf "%-6s %16s %22s %30s %s\n" "round" "cat" "ffmpeg -c copy" "reelfix repair (repair + save)" "ratio"
awk -v mb="$mb" '{ printf "%-6s %7.2f s %5.0f MB/s %7.2f s %7.1f MiB %9.2f s %6.0f MB/s %7.1f MiB %6.2fx   (%s %s ms, %s %s ms, %s %s ms)\n",
  $1, $2, mb / $2, $4, $5 / 1024, $6, mb / $6, $7 / 1024, $6 / $4, $8, $9, $10, $11, $12, $13 }' "$work/rounds.txt"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
copy_med=$(awk '{ print $4 }' "$work/rounds.txt" | median)
fix_med=$(awk '{ print $6 }' "$work/rounds.txt" | median)
peak=$(awk '{ print $7 }' "$work/rounds.txt" | sort -n | tail -1)
awk -v f="$fix_med" -v c="$copy_med" -v mb="$mb" -v k="$peak" 'BEGIN {
  printf "\nmedian: remux %.2f s, repair + save %.2f s (%.0f MB/s of damaged input, peak %.1f MiB)\n", c, f, mb / f, k / 1024
  printf "repair + save / plain remux: %.2fx (target: within 2.0x)\n", f / c }'
# A save that cannot index the frames where they lie notes why and pipes them.
route="in place (ffmpeg reads the head and the damaged file)"
grep -q '\[mp4 save\]' "$XDG_STATE_HOME/reelfix/KqVideoRepair.log" && route="through a pipe, at least once (see [mp4 save] in the log)"
echo "the saves read their frames: $route"
