#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev
  libfaad-dev libpoco-dev uuid-dev
  libgtest-dev googletest
  clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-multimedia-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  # Previews: libav decoders, the good set (MP4, Matroska, AVI, FLV demuxers)
  # and the bad set (h264parse, tsdemux: FLV's AVC and MPEG-TS need them).
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  xvfb xauth dbus time imagemagick xdotool
  lintian appstream desktop-file-utils bash-completion
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
