#!/usr/bin/env bash
# Sets up, builds and runs the demo: makes damaged clips with ffmpeg, then
# opens Fixaro with them in its list when a display is present, and repairs
# one with the reelfix command line otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
# Optimised without debug information: the same code as a release, and a
# fifth less time to build it.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build -j "$(nproc)"

demo=$(mktemp -d "${TMPDIR:-/tmp}/reelfix-demo-XXXXXX")
echo "Making a clip and cutting it short, as a dead battery would: $demo/clip.mkv"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 \
  -t 10 -c:v mpeg4 -q:v 4 -c:a aac -shortest "$demo/healthy.mkv"
head -c $(( $(stat -c %s "$demo/healthy.mkv") * 2 / 3 )) "$demo/healthy.mkv" > "$demo/clip.mkv"
head -c 65536 /dev/urandom >> "$demo/clip.mkv"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # A second clip whose index was never written, as a card pulled mid-recording leaves it.
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=660 \
    -t 10 -c:v libx264 -pix_fmt yuv420p -c:a aac "$demo/healthy.mp4"
  head -c $(( $(stat -c %s "$demo/healthy.mp4") * 3 / 5 )) "$demo/healthy.mp4" > "$demo/card_pulled.mp4"
  echo "Opening Fixaro with $demo/clip.mkv and $demo/card_pulled.mp4"
  echo "(the second one needs an advanced repair: use $demo/healthy.mp4 as its sample)"
  exec build/bin/Fixaro "$demo/clip.mkv" "$demo/card_pulled.mp4"
fi

build/bin/reelfix repair "$demo/clip.mkv" -o "$demo/repaired"
echo "Repaired copy: $demo/repaired/clip.mkv"
ffprobe -v error -show_entries format=duration,format_name -of default=nw=1 "$demo/repaired/clip.mkv"
