#!/usr/bin/env bash
# Throughput of the MKV and MTS advanced repairs against cp of the same file.
#   bench/containers_bench_mkv_mts.sh <mkv|mts|m2ts> [build folder] [size MB]
# Makes a file of about <size MB> (default 1000) by looping a short
# high-bitrate clip with stream copy, zeroes its first 64 KiB, then times cp
# and the repair of that file, and reports MB/s, the ratio and the peak
# resident memory of the repair. All files live in a temporary folder that
# is removed at the end.
set -euo pipefail

kind=${1:?usage: $0 <mkv|mts|m2ts> [build folder] [size MB]}
build=${2:-build}
target_mb=${3:-1000}
here=$(cd "$(dirname "$0")/.." && pwd)
bench_bin="$build/bench/mkv_mts_repair_bench"
[ -x "$bench_bin" ] || bench_bin="$build/bin/mkv_mts_repair_bench"
[ -x "$bench_bin" ] || { echo "build mkv_mts_repair_bench first ($bench_bin)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mkv-mts-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

case "$kind" in
  mkv) format=(-f matroska); repairer=mkv ;;
  mts) format=(-f mpegts); repairer=mts ;;
  m2ts) format=(-f mpegts -mpegts_m2ts_mode 1); repairer=mts ;;
  *) echo "unknown container $kind"; exit 1 ;;
esac

encode() {  # encode <seconds> <output>
  ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$1" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -b:v 40M -maxrate 40M -bufsize 20M \
    -c:a aac -b:a 128k "${format[@]}" "$2"
}
encode 10 "$work/clip.$kind"
encode 2 "$work/sample.$kind"
clip_bytes=$(stat -c %s "$work/clip.$kind")
loops=$(( target_mb * 1000000 / clip_bytes ))
ffmpeg -v error -nostdin -y -stream_loop "$loops" -i "$work/clip.$kind" -c copy "${format[@]}" "$work/big.$kind"
rm -f "$work/clip.$kind"
# The first sectors are lost.
dd if=/dev/zero of="$work/big.$kind" bs=65536 count=1 conv=notrunc status=none
bytes=$(stat -c %s "$work/big.$kind")
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')

mkdir -p "$work/out"
sync
start=$(date +%s.%N)
cp "$work/big.$kind" "$work/copy.$kind"
sync
cp_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
rm -f "$work/copy.$kind"

sync
start=$(date +%s.%N)
/usr/bin/time -v "$bench_bin" "$repairer" "$work/big.$kind" "$work/sample.$kind" "$work/out" \
  >"$work/repair.out" 2>"$work/time.txt"
sync
repair_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
output=$(head -1 "$work/repair.out")
peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
out_bytes=$(stat -c %s "$output")

awk -v kind="$kind" -v mb="$mb" -v cp="$cp_seconds" -v rep="$repair_seconds" -v kb="$peak_kb" -v ob="$out_bytes" 'BEGIN {
  printf "%s: input %s MB, output %.1f MB\n", kind, mb, ob / 1e6
  printf "  cp      %7.3f s  %8.1f MB/s\n", cp, mb / cp
  printf "  repair  %7.3f s  %8.1f MB/s\n", rep, mb / rep
  printf "  ratio (repair / cp throughput) %.2f\n", cp / rep
  printf "  repair peak memory %.1f MB\n", kb / 1024
}'
