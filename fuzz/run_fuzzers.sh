#!/usr/bin/env bash
# Runs fuzz targets on fresh seeds, two at a time, each for SECONDS, at low
# priority, and prints each one's closing statistics (executions a second,
# coverage, crashes). Crash inputs are left in OUT/<target>/.
# Usage: fuzz/run_fuzzers.sh BUILD-FUZZ OUT SECONDS TARGET...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 out=$2 seconds=$3
shift 3
mkdir -p "$out/seeds"
python3 "$root/fuzz/make_seeds.py" "$out/seeds" "$root/../shared/corpus/real/gpmf-parser_hero7.mp4"

run() {
  local target=$1
  mkdir -p "$out/$target/corpus" "$out/$target/crashes"
  cp -n "$out/seeds/$target/"* "$out/$target/corpus/" 2>/dev/null || true
  nice -n 10 "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
    -artifact_prefix="$out/$target/crashes/" "$out/$target/corpus" > "$out/$target/log" 2>&1 || true
  local crashes
  crashes=$(find "$out/$target/crashes" -type f | wc -l)
  printf '%-28s %s, %s, crashes %s\n' "$target" \
    "$(grep -m1 'stat::average_exec_per_sec' "$out/$target/log" | tr -s ' ')" \
    "$(grep -E 'DONE +cov' "$out/$target/log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -1)" "$crashes"
}

while [ $# -gt 0 ]; do
  run "$1" &
  if [ $# -gt 1 ]; then run "$2" & shift; fi
  shift
  wait
done
