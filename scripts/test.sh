#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${NUXA_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh" -DNUXA_BUILD_TESTS=ON -DNUXA_BUILD_BENCHMARKS=ON
cd "$build_dir"
exec ctest --output-on-failure --timeout 900
