#!/usr/bin/env bash
# Installs every package needed to build, run and test Velmora on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6.4
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-private-dev
  qt6-websockets-dev qt6-5compat-dev qt6-shadertools-dev qt6-tools-dev libqt6sql6-sqlite
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript
  qml6-module-qt5compat-graphicaleffects qml6-module-qt-labs-folderlistmodel
  qml6-module-qttest
  # libraries
  libsqlite3-dev libtag1-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libasound2-dev libzstd-dev libssl-dev libwayland-dev libwayland-bin wayland-protocols
  libqrcodegencpp-dev libebur128-dev libutf8proc-dev libdbus-1-dev
  # test tools
  xvfb xauth sox libsox-fmt-all ffmpeg flac espeak-ng sqlite3 python3-websockets
  python3-dbusmock dbus alsa-utils pv imagemagick x11-apps procps util-linux
)
# "fuzz": also clang and its libFuzzer runtime, for scripts/fuzz.sh.
if [ "${1:-}" = fuzz ]; then packages+=(clang libclang-rt-dev); fi

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
