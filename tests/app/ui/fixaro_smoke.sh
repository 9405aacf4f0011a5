#!/usr/bin/env bash
# Starts the real Fixaro under Xvfb with two damaged clips on its command
# line, as a file manager would, and takes a screenshot of the screen: light
# at 100 %, dark at 200 %, and once without the engine beside it. Each run
# must list both files, paint a window, and end cleanly on SIGTERM within
# five seconds. The screenshots stay in the output folder for a person to
# look at.
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/fixaro-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT

for name in beach_day birthday; do
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 2 \
    -pix_fmt yuv420p "$work/$name.mp4"
  head -c 150000 /dev/urandom >> "$work/$name.mp4"
done

fail() { echo "FAIL: $*" >&2; exit 1; }

# run_case NAME EXECUTABLE [VAR=value ...]
run_case() {
  local name=$1 exe=$2
  shift 2
  local state="$work/$name/state"
  mkdir -p "$state" "$work/$name/cache" "$work/$name/home"
  local log="$state/Fixaro/$(date +%Y-%m-%d).log"
  env XDG_STATE_HOME="$state" XDG_CACHE_HOME="$work/$name/cache" HOME="$work/$name/home" \
    QT_QPA_PLATFORM=xcb "$@" \
    xvfb-run -a -s "-screen 0 1280x860x24" bash -c '
      "$0" "$1" "$2" &
      app=$!
      for _ in $(seq 100); do
        [ "$(grep -c "add file" "$3" 2>/dev/null)" -ge 2 ] && break
        sleep 0.2
      done
      sleep 2
      import -window root "$4"
      start=$(date +%s%N)
      kill -TERM $app
      for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
      if kill -0 $app 2>/dev/null; then kill -9 $app; echo "still running 5 s after SIGTERM" >&2; exit 1; fi
      wait $app; status=$?
      echo "$name: ended $(( ($(date +%s%N) - start) / 1000000 )) ms after SIGTERM, status $status"
      exit $status
    ' "$exe" "$work/beach_day.mp4" "$work/birthday.mp4" "$log" "$out/$name.png" || fail "$name: Fixaro did not end cleanly"
  grep -q "mian start" "$log" || fail "$name: no start line in the log"
  [ "$(grep -c "add file" "$log")" -eq 2 ] || fail "$name: the two files were not listed"
  # A painted window has many colours; an empty screen has one.
  local colours
  colours=$(convert "$out/$name.png" -format %k info:)
  [ "$colours" -gt 40 ] || fail "$name: the screenshot shows no window ($colours colours)"
  echo "$name: $out/$name.png ($colours colours)"
}

run_case light-100 "$bin/Fixaro" FIXARO_COLOR_SCHEME=light
run_case dark-200 "$bin/Fixaro" FIXARO_COLOR_SCHEME=dark QT_SCALE_FACTOR=2

# Without Reelfix.so beside it the window still opens and says why.
mkdir -p "$work/lonely"
cp "$bin/Fixaro" "$work/lonely/Fixaro"
run_case no-engine "$work/lonely/Fixaro"
grep -q "alert: EngineUnavailable" "$work/no-engine/state/Fixaro/"*.log || fail "no-engine: the missing engine was not reported"
echo "All smoke cases passed."
