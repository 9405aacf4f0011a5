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

# Printed for the inner scripts: the pid of the Viewlet on this session bus
# (it owns a name "org.fixaro.Viewlet.<installation>.<desktop application>"),
# empty when none.
viewlet_pid_function='
viewlet_pid() {
  local name
  name=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -o "org\.fixaro\.Viewlet\.[a-z0-9.]*" | head -1)
  [ -n "$name" ] || return 0
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
    "string:$name" 2>/dev/null | awk "/uint32/ {print \$2}"
}
wait_gone() {
  for _ in $(seq 150); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}'

# run_case NAME EXECUTABLE [VAR=value ...]
run_case() {
  local name=$1 exe=$2
  shift 2
  local state="$work/$name/state"
  mkdir -p "$state" "$work/$name/cache" "$work/$name/home"
  local log="$state/Fixaro/$(date +%Y-%m-%d).log"
  env XDG_STATE_HOME="$state" XDG_CACHE_HOME="$work/$name/cache" HOME="$work/$name/home" \
    QT_QPA_PLATFORM=xcb VIEWLET_FUNCTIONS="$viewlet_pid_function" "$@" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 ${SCREEN:-1280x860}x24" bash -c '
      eval "$VIEWLET_FUNCTIONS"
      "$0" "$1" "$2" &
      app=$!
      for _ in $(seq 100); do
        [ "$(grep -c "add file" "$3" 2>/dev/null)" -ge 2 ] && break
        sleep 0.2
      done
      sleep 2
      import -window root "$4"
      viewlet=$(viewlet_pid)
      start=$(date +%s%N)
      kill -TERM $app
      for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
      if kill -0 $app 2>/dev/null; then kill -9 $app; echo "still running 5 s after SIGTERM" >&2; exit 1; fi
      wait $app; status=$?
      echo "ended $(( ($(date +%s%N) - start) / 1000000 )) ms after SIGTERM, status $status"
      if [ "$NEEDS_VIEWLET" = 1 ]; then
        [ -n "$viewlet" ] || { echo "no Viewlet was started with the list" >&2; exit 1; }
        wait_gone "$viewlet" || { echo "Viewlet $viewlet still runs after Fixaro ended" >&2; exit 1; }
        echo "Viewlet $viewlet ended with it"
      fi
      exit $status
    ' "$exe" "$work/beach_day.mp4" "$work/birthday.mp4" "$log" "$out/$name.png" || fail "$name: Fixaro did not end cleanly"
  grep -q "mian start" "$log" || fail "$name: no start line in the log"
  [ "$(grep -c "add file" "$log")" -eq 2 ] || fail "$name: the two files were not listed"
  # A painted window has many colours; an empty screen has one.
  local colours
  colours=$(convert "$out/$name.png" -format %k info:)
  [ "$colours" -gt 40 ] || fail "$name: the screenshot shows no window ($colours colours)"
  # The list's empty area follows the colour scheme asked for.
  if [ -n "${PROBE:-}" ]; then
    local shade
    shade=$(convert "$out/$name.png" -format "%[fx:p{${PROBE%,*},${PROBE#*,}}.intensity]" info:)
    awk -v s="$shade" -v want="$SHADE" 'BEGIN { exit !((want == "light" && s > 0.8) || (want == "dark" && s < 0.3)) }' ||
      fail "$name: the list is not $SHADE (intensity $shade at $PROBE)"
  fi
  echo "$name: $out/$name.png ($colours colours)"
}

PROBE=600,450 SHADE=light NEEDS_VIEWLET=1 run_case light-100 "$bin/Fixaro" FIXARO_COLOR_SCHEME=light
PROBE=1200,900 SHADE=dark NEEDS_VIEWLET=0 SCREEN=2560x1600 run_case dark-200 "$bin/Fixaro" FIXARO_COLOR_SCHEME=dark QT_SCALE_FACTOR=2

# Without Reelfix.so beside it the window still opens and says why.
mkdir -p "$work/lonely"
cp "$bin/Fixaro" "$work/lonely/Fixaro"
PROBE= NEEDS_VIEWLET=0 run_case no-engine "$work/lonely/Fixaro"
grep -q "alert: EngineUnavailable" "$work/no-engine/state/Fixaro/"*.log || fail "no-engine: the missing engine was not reported"
# The crash path with the real window: FIXARO_TEST_CRASH=1 makes Fixaro fault
# two seconds after it shows. Within 15 seconds the reporter has packed the
# crash report and the logs into the user's crash-report folder.
crash_state="$work/crash/state"
mkdir -p "$crash_state" "$work/crash/home"
env XDG_STATE_HOME="$crash_state" XDG_CACHE_HOME="$work/crash/cache" HOME="$work/crash/home" \
  QT_QPA_PLATFORM=xcb FIXARO_TEST_CRASH=1 VIEWLET_FUNCTIONS="$viewlet_pid_function" \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x860x24" bash -c '
    eval "$VIEWLET_FUNCTIONS"
    "$0" "$1" &
    app=$!
    viewlet=
    for _ in $(seq 100); do viewlet=$(viewlet_pid); [ -n "$viewlet" ] && break; sleep 0.1; done
    wait $app; status=$?
    [ $status -eq 139 ] || { echo "Fixaro ended with $status, not by SIGSEGV" >&2; exit 1; }
    [ -n "$viewlet" ] || { echo "no Viewlet was started with the list" >&2; exit 1; }
    wait_gone "$viewlet" || { echo "Viewlet $viewlet still runs after the crash" >&2; exit 1; }
    echo "Viewlet $viewlet ended after the crash"
    for _ in $(seq 150); do
      ls "$2"/*.tar.gz >/dev/null 2>&1 && exit 0
      sleep 0.1
    done
    echo "no crash archive within 15 s" >&2; exit 1
  ' "$bin/Fixaro" "$work/beach_day.mp4" "$crash_state/Fixaro/crash" || fail "crash: no report"
archive=$(ls "$crash_state/Fixaro/crash/"*.tar.gz | head -1)
contents=$(tar -tzf "$archive")
echo "$contents" | grep -q '\.crash$' || fail "crash: the archive holds no crash report"
echo "$contents" | grep -q '\.log$' || fail "crash: the archive holds no log file"
grep -q "EXCEPTION," "$crash_state/Fixaro/"*.log || fail "crash: no EXCEPTION line in the log"
echo "crash: $archive"

echo "All smoke cases passed."
