#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs, builds, then runs the client
# ("run") or the whole test suite ("test").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=${1:-run}
build=${BUILD_DIR:-build}

packages=(
  build-essential cmake ninja-build ccache pkg-config git lld
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-multimedia-dev qt6-httpserver-dev qt6-websockets-dev libqt6sql6-sqlite
  libsqlite3-dev sqlite3 libssl-dev protobuf-compiler libprotobuf-dev libicu-dev
  libopencore-amrnb-dev libpulse-dev libqrencode-dev libzxing-dev qt6-webengine-dev qt6-webchannel-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  python3 python3-fonttools python3-phonenumbers opencc iso-codes unicode-data unicode-cldr-core fonts-noto-color-emoji fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11 libsecret-tools xvfb xauth pulseaudio
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"

case "$mode" in
  run)
    # Against local test servers with demo accounts unless an API address is configured.
    exec bash "$root/scripts/run-demo.sh" ;;
  test)
    cd "$build"
    export QT_QPA_PLATFORM=offscreen
    # Secrets are tested against a real Secret Service on a private bus.
    exec dbus-run-session -- bash "$root/tests/support/with-keyring.sh" \
      ctest --output-on-failure -j "$jobs" ;;
  build) ;;
  *) echo "usage: $0 [run|test|build]" >&2; exit 2 ;;
esac
