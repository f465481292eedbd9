#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, skipping those already present.
# Usage: scripts/deps.sh [build|test|fuzz|package]
#   test = build + what the tests and benchmarks use; fuzz = build + clang and libFuzzer for
#   scripts/fuzz.sh (the normal test run needs none of it); package = build + what
#   scripts/package.sh uses
set -euo pipefail

build_packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n
  libmp3lame-dev libsndfile1-dev libebur128-dev libsoxr-dev
  libavformat-dev libavcodec-dev libavutil-dev libtag1-dev
  fonts-liberation2 xdg-utils
)
test_packages=(
  libgtest-dev libbenchmark-dev
  xvfb xauth openbox xdotool xclip x11-utils imagemagick
  mpg123 lame sox libsox-fmt-mp3 time python3 python3-mutagen util-linux valgrind
  ffmpeg flac opus-tools wavpack
  dbus-daemon dbus-bin
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  dpkg-dev file desktop-file-utils appstream clang-tidy
  dbus dbus-daemon dbus-x11 at-spi2-core python3-pyatspi
)
fuzz_packages=(
  clang libclang-rt-14-dev
)
package_packages=(
  dpkg-dev file desktop-file-utils appstream lintian
)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  build) ;;
  test) wanted+=("${test_packages[@]}") ;;
  fuzz) wanted+=("${fuzz_packages[@]}") ;;
  package) wanted+=("${package_packages[@]}") ;;
  *)
    echo "Uso: scripts/deps.sh [build|test|fuzz|package] (modo desconocido: \"$1\")" >&2
    exit 2
    ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Instalando paquetes: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another install running on the machine holds dpkg's lock: wait for it rather than fail.
apt_options=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${apt_options[@]}" update -q
"${sudo[@]}" apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
