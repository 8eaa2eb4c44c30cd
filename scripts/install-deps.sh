#!/usr/bin/env bash
# Installs every system package the build, the tests, the end-to-end run and the
# Windows cross-build need. Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache clang-format
  # Qt 6 and the libraries the application links
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  qt6-multimedia-dev qt6-positioning-dev qt6-httpserver-dev qt6-websockets-dev
  qcoro-qt6-dev nlohmann-json3-dev libsodium-dev
  # the desktop keyring that keeps the credential key, and a headless one for its tests
  qtkeychain-qt6-dev gnome-keyring dbus libsecret-tools
  # audio playback backend (MP3 and HLS) and a sound server for headless tests
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav pulseaudio pulseaudio-utils
  # an MP3 encoder: the audio tests make their calls as scanner services do
  lame
  # fonts: the Material icon font, a readable text face and colour emoji for the weather looks
  fonts-material-design-icons-iconfont fonts-dejavu-core fonts-noto-color-emoji
  # headless screens, screenshots and window checks
  xvfb xauth x11-utils xdotool imagemagick libxcb1-dev
  # what a screen reader reads: the accessibility bus and its Python client, for the tests that
  # read the program through it
  at-spi2-core python3-pyatspi dbus-x11
  # the end-to-end run and the start-up benchmark take a network namespace of their own
  iproute2 util-linux
  # benchmarks, and the fuzz targets (built with clang and its libFuzzer runtime)
  libbenchmark-dev clang libclang-rt-14-dev
  # the linker of the test executables
  lld
  # the Windows host: cross compiler and Wine to run its tests
  g++-mingw-w64-x86-64-posix wine wine64
)

export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
