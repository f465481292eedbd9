#!/usr/bin/env bash
# Builds the Debian package nuxagui_<version>_<arch>.deb from the install rules (CPack) in a
# build folder of its own that holds only what ships (build-package/, or $NUXA_PACKAGE_BUILD_DIR),
# then checks it with desktop-file-validate, appstreamcli and lintian.
# Usage: scripts/package.sh [cmake -D options...]
# Install it with: sudo apt-get install ./build-package/nuxagui_<version>_<arch>.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${NUXA_PACKAGE_BUILD_DIR:-$root/build-package}"
"$root/scripts/deps.sh" package
NUXA_BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DNUXA_BUILD_TESTS=OFF -DNUXA_BUILD_BENCHMARKS=OFF "$@"

cd "$build_dir"
rm -f nuxagui_*.deb
cpack -G DEB >/dev/null
debs=(nuxagui_*.deb)
deb="$build_dir/${debs[0]}"

# The files as the package holds them, unpacked where nothing of the system is touched.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/nuxagui.desktop"
appstreamcli validate --no-net --pedantic "$unpacked"/usr/share/metainfo/*.metainfo.xml
# Lintian's own error level; the warnings it prints stay visible above.
lintian --fail-on error --pedantic "$deb"
echo "$deb"
