#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it as a
# distribution would: lintian, the AppStream and desktop-entry validators,
# the runtime packages it depends on, the shell completion, and the programs
# run from the unpacked package (the version, one general repair).
# Usage: scripts/package_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
completion_library=/usr/share/bash-completion/bash_completion
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f "$build"/fixaro_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/fixaro_*_"$(dpkg --print-architecture)".deb)
version=$(dpkg-deb -f "$deb" Version)
echo "package: $deb"

lintian --fail-on error --tag-display-limit 0 "$deb"

work=$(mktemp -d "${TMPDIR:-/tmp}/fixaro-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

appstreamcli validate --no-net "$root/usr/share/metainfo/org.fixaro.Fixaro.metainfo.xml"
desktop_file="$root/usr/share/applications/fixaro.desktop"
desktop-file-validate "$desktop_file"

# What the programs only run or load at run time is not found by the
# library scan: those names must be there by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in ffmpeg gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad dbus \
  libqt6widgets6 libqt6dbus6 libqt6multimedia6 libqt6multimediawidgets6 \
  libavformat libavcodec libavutil libfaad2 libpocofoundation; do
  grep -Eq "(^|, )$needed" <<<"$depends" || fail "Depends does not name $needed: $depends"
done

# The menu entry starts a program the package installs, shows its icon,
# and every command has its manual page.
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop_file")
[ -x "$root/usr/bin/$exec_program" ] || fail "the menu entry runs $exec_program, which is not in /usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop_file")
compgen -G "$root/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null || fail "no icon $icon"
for command in "$root"/usr/bin/*; do
  name=$(basename "$command")
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "$name has no manual page"
done

# Both programs say their version without a display.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
[ "$("${no_display[@]}" "$root/usr/bin/reelfix" --version)" = "reelfix (Fixaro) $version" ] ||
  fail "reelfix --version does not say $version"
[ "$("${no_display[@]}" "$root/usr/bin/fixaro" --version)" = "Fixaro $version" ] ||
  fail "fixaro --version does not say $version"

# One general repair with the unpacked engine: a clip with garbage after its end.
clips="$work/clips"
mkdir -p "$clips"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 2 \
  -c:v mpeg4 -q:v 5 -c:a aac -shortest "$clips/Clip one.mkv"
head -c 65536 /dev/urandom >>"$clips/Clip one.mkv"
XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" \
  "$root/usr/bin/reelfix" repair "$clips/Clip one.mkv" -o "$work/repaired" >/dev/null 2>"$work/repair.err" ||
  fail "the repair failed: $(cat "$work/repair.err")"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/repaired/Clip one.mkv")
awk -v d="$duration" 'BEGIN { exit !(d > 1.5) }' || fail "the repaired clip lasts $duration s"
grep -q "KqVideoRepair v$version" "$work/state/reelfix/KqVideoRepair.log" || fail "the engine's log names no version $version"

# The completion offers the command, options, videos and folders.
[ -f "$completion_library" ] || fail "bash-completion is not installed (scripts/setup.sh installs it)"
touch "$clips/notes.txt"
mkdir "$clips/out"
completions=$(cd "$clips" && bash -c '
  source "$1"
  source "$2"
  complete_line() {
    COMP_LINE=$1 COMP_POINT=${#1}
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _reelfix
    echo "$1|${COMPREPLY[*]}"
  }
  complete_line "reelfix rep"
  complete_line "reelfix repair a.mp4 --sa"
  complete_line "reelfix repair "
  complete_line "reelfix repair a.mp4 -o "
' _ "$completion_library" "$root/usr/share/bash-completion/completions/reelfix")
expected='reelfix rep|repair
reelfix repair a.mp4 --sa|--sample
reelfix repair |Clip one.mkv out
reelfix repair a.mp4 -o |out'
[ "$completions" = "$expected" ] || fail "completion: got
$completions"
echo "Package checks passed: $(basename "$deb")"
