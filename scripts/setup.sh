#!/usr/bin/env bash
# Installs what emesig needs on Debian 12 (as root) and builds it into build/.
# Usage: scripts/setup.sh [-DOPTION=VALUE...] [TARGET...]
#   Options are given to cmake (and kept for later runs); targets are built, all by default.
#   Quiet when everything is installed and built. EMESIG_JOBS=N limits the build to N jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev libncurses-dev libsndfile1-dev libsoxr-dev libpulse-dev
  libfftw3-dev libplplot-dev plplot-driver-cairo liberfa-dev libnova-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libhamlib-utils help2man man-db
  pulseaudio pulseaudio-utils tmux sox python3-numpy python3-jsonschema
)

options=()
targets=()
for arg in "$@"; do
  case "$arg" in
    -D*) options+=("$arg") ;;
    *) targets+=("$arg") ;;
  esac
done

# A package counts as there when dpkg has its files, whatever it still has to do: a trigger
# pending (man-db after another install) or awaited must not send a run to apt-get and its lock.
has_files() {
  case "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" in
    installed | triggers-pending | triggers-awaited | half-configured | unpacked) return 0 ;;
    *) return 1 ;;
  esac
}
missing=()
for package in "${packages[@]}"; do
  has_files "$package" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "emesig: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=()
[ -n "${EMESIG_JOBS:-}" ] && jobs=(-j "$EMESIG_JOBS")

# Configured once; ninja itself re-runs cmake when a CMakeLists.txt changes. Every caller
# shares build/ with the same options, so running the tests keeps the programs' build.
if [ ! -f build/build.ninja ]; then
  echo "emesig: building in build/ (the first build takes a few minutes)" >&2
  # A compiler cache, where there is one, makes rebuilds after an update cheap.
  command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  ninja -C build "${jobs[@]}" "${targets[@]}" >&2
  exit 0
fi
((${#options[@]})) && cmake -S . -B build "${options[@]}" >/dev/null
# Later builds show what they compile and nothing when all is up to date. (A dry run cannot
# tell: the source folders' check always counts as work in one.)
ninja -C build "${jobs[@]}" "${targets[@]}" |
  { grep --line-buffered -v -E '^ninja: (Entering directory|no work to do)|Re-checking globbed directories' || true; } >&2
