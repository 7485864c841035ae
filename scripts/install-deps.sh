#!/usr/bin/env bash
# Installs every package needed to build, run and test Velmora on Debian 12.
# Safe to run again: only packages not installed yet are fetched.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # a linker that joins the hundred-odd test programs several times faster than the default
  lld
  # Qt 6.4
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-private-dev
  qt6-websockets-dev qt6-5compat-dev qt6-shadertools-dev qt6-tools-dev libqt6sql6-sqlite
  # qmlcachegen: the window's QML compiled ahead into the program
  qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript
  qml6-module-qt5compat-graphicaleffects qml6-module-qt-labs-folderlistmodel
  qml6-module-qttest
  # the window's faces
  fonts-noto-core fonts-dejavu-core
  # the ink of mixtape sleeves
  fonts-comic-neue
  # libraries
  libsqlite3-dev libtag1-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libasound2-dev libzstd-dev libssl-dev libwayland-dev libwayland-bin wayland-protocols
  libqrcodegencpp-dev libebur128-dev libutf8proc-dev libdbus-1-dev libfftw3-dev
  # the link library's QUIC carrier: Debian's own Rust toolchain and packaged crates, built offline
  cargo rustc librust-quinn-dev librust-rustls-dev librust-rustls-pemfile-dev librust-tokio-dev
  librust-ring-dev librust-once-cell-dev librust-libc-dev
  # test tools
  xvfb xauth sox libsox-fmt-all ffmpeg flac espeak-ng sqlite3 python3-websockets
  python3-dbusmock dbus alsa-utils pv imagemagick x11-apps procps util-linux
  # the pairing QR code is read back in its tests
  zbar-tools
  # a real browser plays the program's HLS stream in its test
  chromium
  # Wayland compositors for the folder chooser's parent window: weston has no xdg-foreign
  # exporter, sway has one; both run headless, and Qt's Wayland platform joins them
  weston sway qt6-wayland
  # the disc ids of the tests are checked against it; the program does not link it
  libdiscid-dev
  # upnpc checks the tests' own router as an independent client; the program does not link it
  miniupnpc
)
# That test's hls.js comes from the npm registry; a machine with its own Node.js has npm already.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
# "fuzz": also clang and its libFuzzer runtime, for scripts/fuzz.sh.
if [ "${1:-}" = fuzz ]; then packages+=(clang libclang-rt-dev); fi

# sudo drops the caller's environment, so the non-interactive front end is passed as an argument.
# Messages in English, so that a busy lock can be told from other failures.
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); else SUDO=(); fi
apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get
     # Another apt (an unattended upgrade, a software centre) may hold dpkg's lock: wait for it.
     -o DPkg::Lock::Timeout=600)

# The package lists have a lock of their own that the time-out above does not cover: try again
# while another apt holds it, for as long.
update_lists() {
  local waited=0 out
  until out=$("${apt[@]}" update -q 2>&1); do
    if ! grep -q "Could not get lock" <<<"$out" || [ "$waited" -ge 600 ]; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    if [ "$waited" -eq 0 ]; then
      echo "Another package manager is updating its lists; waiting for it (up to 10 minutes)..." >&2
    fi
    sleep 5
    waited=$((waited + 5))
  done
  printf '%s\n' "$out"
}

# Only what is not installed yet is asked for: a machine that has everything starts at once, without
# refreshing the package lists.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  grep -qx "ii  $package" <<<"$installed" || missing+=("$package")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}" >&2
update_lists
"${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
