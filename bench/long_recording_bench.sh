#!/usr/bin/env bash
# A long recording cut by a power loss past 4 GiB. A ~1 GB 1080p H.264+AAC clip
# of a busy scene is remuxed five times over (-stream_loop 4 -c copy, >= 5 GB),
# cut past 4 GiB with the media data's size never written (the recorder's
# placeholder header, no index), and repaired through the reelfix command line
# with a 10-second sample of a calm scene shot with the same settings.
# Reports the video frames saved against ffprobe's count of the frames that
# survived the cut, wall time and peak memory of the repair, what the scan
# skipped, the saved file's chunk offset table (64-bit past 4 GiB), and a
# decode of its last 10 seconds; and, for scale, a plain `ffmpeg -c copy` of
# the healthy recording in the same run. Needs about 19 GB free; the big files
# go when the run ends.
# Usage: bench/long_recording_bench.sh [build-folder] [cut-bytes]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cut=${2:-4800000000}
reelfix="$build/bin/reelfix"
[ -x "$reelfix" ] || { echo "build first: $reelfix is missing" >&2; exit 1; }
(( cut > 4294967296 )) || { echo "the cut must lie past 4 GiB" >&2; exit 1; }

tmp=${TMPDIR:-/tmp}
df -h "$tmp" "$root"
free_kb=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
(( free_kb > 19 * 1024 * 1024 )) || { echo "less than 19 GB free in $tmp" >&2; exit 1; }
work=$(mktemp -d "$tmp/reelfix-long-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"

# Same encoder settings for both scenes, quality-driven under a 50 Mb/s cap as
# a camera's: the busy scene's frames come out far larger than the calm one's.
settings=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0 -crf 16 -maxrate 50M -bufsize 100M
  -c:a aac -b:a 128k -shortest)
echo "Making the clips..."
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 "${settings[@]}" "$work/sample.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=40:allf=t+u" \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 12 "${settings[@]}" "$work/piece.mp4"
piece=$(stat -c %s "$work/piece.mp4")
ffmpeg -nostdin -v error -y -stream_loop $(( 1000000000 / piece )) -i "$work/piece.mp4" -c copy "$work/clip.mp4"
rm "$work/piece.mp4"
ffmpeg -nostdin -v error -y -stream_loop 4 -i "$work/clip.mp4" -c copy "$work/recording.mp4"
rm "$work/clip.mp4"
size=$(stat -c %s "$work/recording.mp4")
(( size > cut )) || { echo "the recording ($size bytes) is not longer than the cut" >&2; exit 1; }

# Ground truth: the video packets of the whole recording that end before the cut.
ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 "$work/recording.mp4" >"$work/truth.csv"
total=$(wc -l <"$work/truth.csv")
surviving=$(awk -F, -v cut="$cut" '$1 + $2 <= cut { n++ } END { print n + 0 }' "$work/truth.csv")
largest() { # FILE: the largest key and other video packets, "key other"
  ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 "$1" |
    awk -F, '$2 ~ /K/ { if ($1 > k) k = $1; next } { if ($1 > o) o = $1 } END { print k + 0, o + 0 }'
}
read -r rec_key rec_other < <(largest "$work/recording.mp4")
read -r sample_key sample_other < <(largest "$work/sample.mp4")

# What a plain remux of the healthy recording costs, for scale.
cat "$work/recording.mp4" >/dev/null
sync
/usr/bin/time -o "$work/remux.txt" -f "%e" ffmpeg -nostdin -v error -y -i "$work/recording.mp4" -c copy "$work/remux.mp4"
remux_seconds=$(tail -1 "$work/remux.txt")
rm -f "$work/remux.mp4"
sync

# The power loss: the index never written, the file ends at the cut, and the
# media data's header still holds the recorder's placeholder ("free" then
# "mdat" of size 0) instead of its 64-bit size.
mdat=$(grep -obUaP -m1 'mdat' "$work/recording.mp4" | head -1 | cut -d: -f1)
truncate -s "$cut" "$work/recording.mp4"
printf '\x00\x00\x00\x08free\x00\x00\x00\x00mdat' |
  dd of="$work/recording.mp4" bs=1 seek=$(( mdat - 4 )) conv=notrunc status=none
mv "$work/recording.mp4" "$work/damaged.mp4"
cat "$work/damaged.mp4" >/dev/null

/usr/bin/time -o "$work/time.txt" -f "%e %M" "$reelfix" repair "$work/damaged.mp4" --sample "$work/sample.mp4" \
  -o "$work/out" --json >"$work/report.json" 2>"$work/stderr.txt" || true
read -r seconds peak_kb <"$work/time.txt"
saved="$work/out/damaged.mp4"
[ -s "$saved" ] || { cat "$work/stderr.txt" "$work/report.json"; echo "the repair saved nothing" >&2; exit 1; }
saved_size=$(stat -c %s "$saved")
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$saved")
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$saved")

# The chunk offset tables of the saved file's index.
offsets_tables() {
  local file=$1 at=0 end box type
  end=$(stat -c %s "$file")
  while (( at + 8 <= end )); do
    box=$(od -An -tu1 -N16 -j "$at" "$file" | tr -s ' \n' ' ')
    read -r -a b <<<"$box"
    type=$(dd if="$file" bs=1 skip=$(( at + 4 )) count=4 status=none)
    local length=$(( (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3] ))
    if (( length == 1 )); then
      length=$(( (b[8] << 56) | (b[9] << 48) | (b[10] << 40) | (b[11] << 32) | (b[12] << 24) | (b[13] << 16) |
        (b[14] << 8) | b[15] ))
    elif (( length == 0 )); then
      length=$(( end - at ))
    fi
    (( length >= 8 )) || break
    if [ "$type" = moov ]; then
      tail -c +$(( at + 1 )) "$file" | head -c "$length" >"$work/moov.bin"
      printf 'co64 %s, stco %s\n' "$(grep -c -a -o co64 "$work/moov.bin" || true)" \
        "$(grep -c -a -o stco "$work/moov.bin" || true)"
      return
    fi
    at=$(( at + length ))
  done
  echo "no moov"
}
tables=$(offsets_tables "$saved")

# The last 10 seconds, decoded.
ffmpeg -nostdin -v error -sseof -10 -i "$saved" -map 0:v:0 -f framecrc - 2>"$work/decode.txt" >"$work/crc.txt" || true
tail_frames=$(grep -vc '^#' "$work/crc.txt" || true)
tail_errors=$(wc -l <"$work/decode.txt")

echo
echo "Long recording: $size bytes ($total video frames), cut at $cut bytes with the mdat size never written"
echo "Largest frames (key / other): recording $rec_key / $rec_other bytes, sample $sample_key / $sample_other bytes"
awk -v f="$frames" -v s="$surviving" 'BEGIN { printf "Video frames saved: %d of %d that survived the cut (%.2f%%)\n", f, s, 100 * f / s }'
awk -v s="$seconds" -v k="$peak_kb" -v b="$cut" \
  'BEGIN { printf "reelfix repair + save: %.1f s wall (%.0f MB/s of damaged file), peak RSS %.1f MiB\n", s, b / 1e6 / s, k / 1024 }'
awk -v s="$seconds" -v r="$remux_seconds" \
  'BEGIN { printf "plain ffmpeg -c copy of the healthy recording: %.1f s; repair + save / remux: %.2fx (target: within 1.3x)\n", r, s / r }'
echo "Scan: $(grep -o '"skipped_bytes": [0-9]*, "skipped_regions": [0-9]*' "$work/report.json" || echo 'no skipped counts')"
echo "Saved file: $saved_size bytes, duration $duration s, chunk offset tables: $tables"
echo "Last 10 s decoded: $tail_frames frames, $tail_errors lines of decoder errors"
echo "Engine log:"
grep -o '\[mp4 s[a-z]*\].*' "$XDG_STATE_HOME/reelfix/KqVideoRepair.log" | sed 's/^/  /' || true
