#!/usr/bin/env bash
# Installs what emesig needs on Debian 12 (as root) and builds it into build/.
# Usage: scripts/setup.sh [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev libncurses-dev libsndfile1-dev libsoxr-dev libpulse-dev
  libfftw3-dev libplplot-dev plplot-driver-cairo liberfa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libhamlib-dev libhamlib-utils help2man man-db
  pulseaudio pulseaudio-utils tmux sox python3-numpy python3-jsonschema
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "emesig: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C build >&2
