#!/usr/bin/env bash
# Throughput of one container repairer against cp on the same ~1 GB file.
#
#   bench/containers_bench.sh <container> [build folder] [size in MB]
#
# Makes a short high-bitrate clip of the container with ffmpeg, loops it with
# stream copy to about the size asked for, zeroes its first 64 KiB, then times
# `cp` of the damaged file and the advanced repair of it in one run, and
# reports MB/s of each, their ratio and the peak memory of each. Every file it
# makes lives in a temporary folder that is removed at the end.
set -euo pipefail

container=${1:?usage: $0 <container> [build folder] [size in MB]}
build=${2:-build}
target_mb=${3:-1000}
bench_bin="$build/bench/container_repair_bench"
[[ -x $bench_bin ]] || { echo "build $bench_bin first (ninja -C $build container_repair_bench)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/containers-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Clip settings per container: ffmpeg arguments for a 10 s clip and its sample.
# Add a case per container; the rest of the script is shared.
clip_args() {  # $1: seconds
  local src=(-f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$1" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$1")
  case $container in
    avi) echo "${src[@]}" -c:v mjpeg -q:v 2 -c:a pcm_s16le ;;
    flv|mkv) echo "${src[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 40M -g 50 -c:a aac -b:a 128k ;;
    mts) echo "${src[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 40M -g 50 -c:a aac -b:a 128k -f mpegts ;;
    m2ts) echo "${src[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 40M -g 50 -c:a aac -b:a 128k \
            -f mpegts -mpegts_m2ts_mode 1 ;;
    *) echo "no clip settings for container '$container'" >&2; exit 2 ;;
  esac
}

ff() { ffmpeg -v error -nostdin -y "$@"; }
# shellcheck disable=SC2046
ff $(clip_args 10) "$work/clip.$container"
# shellcheck disable=SC2046
ff $(clip_args 2) "$work/sample.$container"
clip_bytes=$(stat -c %s "$work/clip.$container")
loops=$(( target_mb * 1000000 / clip_bytes ))
ff -stream_loop "$loops" -i "$work/clip.$container" -c copy "$work/damaged.$container"
damaged="$work/damaged.$container"
bytes=$(stat -c %s "$damaged")
dd if=/dev/zero of="$damaged" bs=65536 count=1 conv=notrunc status=none

# Same conditions for both: the file is in the page cache and no earlier
# write is still being flushed when a measurement starts.
cat "$damaged" > /dev/null
sync

measure() {  # label, command...; prints seconds and peak KiB
  local label=$1; shift
  /usr/bin/time -v -o "$work/$label.time" "$@" > "$work/$label.out"
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$label.time" |
         awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$label.time")
  echo "$wall $rss"
}

# Three alternating rounds; the best time of each counts, as writeback of
# earlier rounds slows whichever command meets it.
cp_s=1e9; rep_s=1e9; cp_kb=0; rep_kb=0
mkdir -p "$work/out"
for round in 1 2 3; do
  read -r c kb < <(measure cp cp "$damaged" "$work/copy.$container")
  rm -f "$work/copy.$container"; sync
  cp_s=$(awk -v a="$cp_s" -v b="$c" 'BEGIN { print (b < a) ? b : a }'); (( kb > cp_kb )) && cp_kb=$kb
  rm -f "$work"/out/*."$container"
  read -r s kb < <(measure repair "$bench_bin" "$container" "$damaged" "$work/sample.$container" "$work/out")
  grep -q '^output /' "$work/repair.out" || { echo "repair wrote nothing:"; cat "$work/repair.out" "$work/out/bench.log"; exit 1; }
  sync
  rep_s=$(awk -v a="$rep_s" -v b="$s" 'BEGIN { print (b < a) ? b : a }'); (( kb > rep_kb )) && rep_kb=$kb
  echo "round $round: cp $c s, repair $s s" >&2
done
out_bytes=$(stat -c %s "$(sed -n 's/^output //p' "$work/repair.out")")

awk -v c="$container" -v b="$bytes" -v o="$out_bytes" -v cs="$cp_s" -v rs="$rep_s" -v ck="$cp_kb" -v rk="$rep_kb" 'BEGIN {
  mb = b / 1e6
  printf "%s: %.0f MB damaged file (first 64 KiB zeroed), repaired file %.0f MB\n", c, mb, o / 1e6
  printf "  cp      %6.2f s  %8.1f MB/s  peak %6.1f MiB\n", cs, mb / cs, ck / 1024
  printf "  repair  %6.2f s  %8.1f MB/s  peak %6.1f MiB\n", rs, mb / rs, rk / 1024
  printf "  repair/cp throughput ratio %.2f\n", (mb / rs) / (mb / cs)
}'
