#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh" build
"$root/scripts/build.sh" -DNUXA_BUILD_TESTS=OFF -DNUXA_BUILD_BENCHMARKS=OFF
exec "${NUXA_BUILD_DIR:-$root/build}/bin/NuxaGUI"
