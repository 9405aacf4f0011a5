#!/usr/bin/env bash
# Starts the real Fixaro under Xvfb with two damaged clips on its command
# line, as a file manager would, and takes a screenshot of the screen: light
# at 100 %, dark at 200 %, and once without the engine beside it. Three runs
# are driven with the keyboard: a save after a failed repair, an advanced
# repair with a sample of another size, and SIGTERM during a save while
# "Stop saving?" is open. Each run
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

# Driven with the keyboard, as a user without a mouse would (xdotool).
# drive_case NAME STEPS FILES...: STEPS runs beside Fixaro with $app, $log,
# $shots, waitlog PATTERN, waitwin TITLE, focus [TITLE] and keys KEY... at hand.
drive_functions='
waitlog() { for _ in $(seq 600); do grep -q "$1" "$log" 2>/dev/null && return 0; sleep 0.1; done; echo "no \"$1\" in the log" >&2; return 1; }
focus() { local w; w=$(xdotool search --name "^${1:-Fixaro}$" | head -1); [ -n "$w" ] && xdotool windowfocus --sync "$w"; }
keys() { xdotool key --delay 80 "$@"; }
waitwin() { timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" >/dev/null || { echo "no window \"$1\"" >&2; return 1; }; }'
drive_case() {
  local name=$1 steps=$2
  shift 2
  mkdir -p "$work/$name/state" "$work/$name/cache" "$work/$name/home/Documents"
  env XDG_STATE_HOME="$work/$name/state" XDG_CACHE_HOME="$work/$name/cache" HOME="$work/$name/home" \
    QT_QPA_PLATFORM=xcb FIXARO_COLOR_SCHEME=light DRIVE_FUNCTIONS="$drive_functions" STEPS="$steps" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x860x24" bash -c '
      eval "$DRIVE_FUNCTIONS"
      log="$XDG_STATE_HOME/Fixaro/$(date +%Y-%m-%d).log"
      shots=$0; exe=$1; shift
      "$exe" "$@" &
      app=$!
      waitlog "add file: ${!#}" && sleep 1 && focus || exit 1
      eval "$STEPS" || { kill -9 $app; exit 1; }
      kill -0 $app 2>/dev/null && { kill -TERM $app; wait $app; }
      exit 0
    ' "$out" "$bin/Fixaro" "$@" || fail "$name: the keyboard run failed"
}
name_log() { echo "$work/$1/state/Fixaro/$(date +%Y-%m-%d).log"; }

# Save after a batch with a failed repair: the failure is not blamed on the
# disk, the repaired video is saved, the failed one is not.
head -c 200000 /dev/urandom > "$work/junk.mp4"
drive_case save-after-failure '
  keys ctrl+r; waitlog "alert: VideoRepairCompleteForFail" || exit 1; sleep 0.5
  import -window root "$shots/save-after-failure-rows.png"
  keys Return; sleep 0.5; focus; keys ctrl+s; waitwin "Save Repaired Videos" || exit 1; sleep 0.5; keys Return
  waitlog "alert: Save" || exit 1; sleep 0.5
  import -window root "$shots/save-after-failure-summary.png"; keys Return' "$work/beach_day.mp4" "$work/junk.mp4"
grep -q "alert: SaveNotRepaired" "$(name_log save-after-failure)" || fail "save-after-failure: wrong save summary"
saved=$(find "$work/save-after-failure/home/Documents" -type f -printf "%f\n" | sort | tr '\n' ' ')
[ "$saved" = "beach_day.mp4 " ] || fail "save-after-failure: saved [$saved]"
echo "save-after-failure: $saved"

# A sample of another size: the row says in words what became of it, and the
# summary suggests another sample. The sample window is reached from the
# failed row's link and fed through its Browse panel.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 3 -pix_fmt yuv420p \
  -c:v libx264 -c:a aac "$work/healthy.mp4"
head -c $(( $(stat -c %s "$work/healthy.mp4") * 6 / 10 )) "$work/healthy.mp4" > "$work/cut.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine -t 2 -pix_fmt yuv420p \
  -c:v libx264 -c:a aac "$work/other_size.mp4"
drive_case wrong-sample '
  keys ctrl+r; waitlog "alert: VideoRepairCompleteForFail" || exit 1; sleep 0.5
  keys Return; sleep 0.5; focus; keys Tab Tab Return; waitwin "Advanced Repair" || exit 1; sleep 0.5
  import -window root "$shots/wrong-sample-window.png"
  keys space; waitwin "Choose the sample video" || exit 1; sleep 0.5
  xdotool type "'"$work"'/other_size.mp4"; sleep 0.5; keys Return; sleep 0.5
  # The first Return may only take the completion the panel offers.
  xdotool search --onlyvisible --name "^Choose the sample video\$" >/dev/null && keys Return && sleep 0.5
  focus "Advanced Repair"; keys Return
  # The second batch summary: the advanced one.
  for _ in $(seq 600); do [ "$(grep -c "alert: VideoRepairComplete" "$log")" -ge 2 ] && break; sleep 0.1; done
  sleep 0.5; import -window root "$shots/wrong-sample-rows.png"; keys Return
  waitlog "repair complete, advance: 1"' "$work/cut.mp4"
grep -Eq "alert: VideoRepairComplete(WithWarning|ForFail)" <(grep -A1000 "advance repair with sample" "$(name_log wrong-sample)") ||
  fail "wrong-sample: the advanced batch did not end with a warning or a failure"
echo "wrong-sample: $(grep -o "alert: VideoRepairComplete[A-Za-z]*" "$(name_log wrong-sample)" | tail -1)"

# SIGTERM while "Stop saving?" is open during a save: Fixaro ends within
# five seconds, and no unfinished copy is left in the save folder.
for name in a b c; do
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 4 -c:v rawvideo -pix_fmt yuv420p \
    "$work/big_$name.mkv"
done
drive_case term-during-save '
  keys ctrl+r; waitlog "alert: VideoRepairCompleteForSuccess" || exit 1; sleep 0.5
  keys Return; sleep 0.5; focus; keys ctrl+s; waitwin "Save Repaired Videos" || exit 1; sleep 0.5
  keys Return; sleep 0.05; keys Escape
  waitlog "alert: StopSaveTips" || exit 1; sleep 0.3
  import -window root "$shots/term-during-save.png"
  start=$(date +%s%N); kill -TERM $app
  for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  if kill -0 $app 2>/dev/null; then echo "still running 5 s after SIGTERM with a dialog up" >&2; exit 1; fi
  wait $app; status=$?
  echo "term-during-save: ended $(( ($(date +%s%N) - start) / 1000000 )) ms after SIGTERM, status $status"
  [ $status -eq 0 ]' "$work/big_a.mkv" "$work/big_b.mkv" "$work/big_c.mkv"
rm -f "$work"/big_*.mkv
grep -q "terminate on signal 15" "$(name_log term-during-save)" || fail "term-during-save: no terminate line"
leftovers=$(find "$work/term-during-save/home/Documents" -name ".reelfix-*" | wc -l)
[ "$leftovers" -eq 0 ] || fail "term-during-save: $leftovers unfinished copies left"
# The engine's work folder (and the repaired copies in it) went with it.
left=$(find "$work/term-during-save/cache/RootDependence" -type f 2>/dev/null)
[ -z "$left" ] || fail "term-during-save: left in the work folder: $left"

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
