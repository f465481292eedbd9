#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test and clang-tidy; then the encoder's
# segment pipeline once more under ThreadSanitizer (its own build in build-tsan/, or $NUXA_TSAN_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${NUXA_BUILD_DIR:-$root/build}"
tsan_dir="${NUXA_TSAN_BUILD_DIR:-$root/build-tsan}"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh" -DNUXA_BUILD_TESTS=ON -DNUXA_BUILD_BENCHMARKS=ON
cores="$(nproc 2>/dev/null || echo 2)"
# Every test keeps to folders, displays and buses of its own, so they run side by side.
(cd "$build_dir" && ctest --output-on-failure --timeout 900 -j "$cores")

# The habits .clang-tidy keeps (no function past 60 lines, among others), over the programs' own
# sources: any warning fails the run. The sources are named one by one, each escaped, so a checkout
# whose path holds "+" or "." checks them all; a run that would check none fails instead of passing.
filter="$(python3 - "$build_dir/compile_commands.json" "$root" <<'PY'
import json, os, re, sys
commands, root = sys.argv[1], sys.argv[2]
roots = {os.path.abspath(root), os.path.realpath(root)}
ours = sorted({c["file"] for c in json.load(open(commands))
               if any(c["file"].startswith(r + "/src/") or c["file"].startswith(r + "/encoder/") for r in roots)})
if ours:
    print(f"{len(ours)} files", file=sys.stderr)
    print("^(" + "|".join(re.escape(f) for f in ours) + ")$")
PY
)"
if [[ -z "$filter" ]]; then
  echo "clang-tidy: no source of src/ or encoder/ in $build_dir/compile_commands.json" >&2
  exit 1
fi
run-clang-tidy -p "$build_dir" -j "$cores" -quiet "$filter" >"$build_dir/clang-tidy.log" 2>&1 ||
  { grep -E "(warning|error):" "$build_dir/clang-tidy.log" >&2; exit 1; }

# The threads meet in the pipeline; the tests that run it in this process, where the sanitizer
# sees every thread, and any race fails them.
generator=()
if command -v ninja >/dev/null 2>&1 && [[ ! -f "$tsan_dir/CMakeCache.txt" ]]; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$tsan_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUXA_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$tsan_dir" --parallel "$cores" --target nuxa_exe_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" "$tsan_dir/bin/nuxa_exe_tests" \
  --gtest_filter='ParallelEngine.*:SegmentSources.*:*Parallel.MatchesTheSingleThreadEncode/many_segments*'
