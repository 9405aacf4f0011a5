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
read -r cat_s cat_kb < <(timed cat "$work/damaged.mp4")
read -r copy_s copy_kb < <(timed ffmpeg -nostdin -v error -y -i "$work/healthy.mp4" -c copy "$work/copy.mp4")
rm -f "$work/copy.mp4"
read -r fix_s fix_kb < <(timed "$reelfix" repair "$work/damaged.mp4" --sample "$work/sample.mp4" -o "$work/out")
[ -s "$work/out/damaged.mp4" ] || { echo "the repair saved nothing; see $XDG_STATE_HOME/reelfix/KqVideoRepair.log" >&2; exit 1; }

echo
echo "MP4 advanced repair of a ${mb} MB H.264+AAC file without its moov (one run, warm page cache)"
awk -v mb="$mb" 'function row(l, s, k) { printf "%-40s %8.2f s %9.0f MB/s %9.1f MiB\n", l, s, mb / s, k / 1024 }
  BEGIN { printf "%-40s %10s %14s %12s\n", "", "time", "throughput", "peak RSS" }
  { row($1 == "cat" ? "cat (damaged file)" : $1 == "copy" ? "ffmpeg -c copy (healthy original)" : "reelfix repair --sample (repair + save)", $2, $3) }' \
  <<<"cat $cat_s $cat_kb
copy $copy_s $copy_kb
fix $fix_s $fix_kb"
echo "Stages (engine log):"
grep -o '\[mp4 stage\].*' "$XDG_STATE_HOME/reelfix/KqVideoRepair.log" | sed 's/^/  /' || true
awk -v f="$fix_s" -v c="$copy_s" 'BEGIN { printf "\nrepair + save / plain remux: %.2fx (target: within 1.5x)\n", f / c }'
