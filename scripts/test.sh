#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test and clang-tidy; then the encoder's
# segment pipeline once more under ThreadSanitizer (its own build in build-tsan/, or $NUXA_TSAN_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${NUXA_BUILD_DIR:-$root/build}"
tsan_dir="${NUXA_TSAN_BUILD_DIR:-$root/build-tsan}"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh" -DNUXA_BUILD_TESTS=ON -DNUXA_BUILD_BENCHMARKS=ON
(cd "$build_dir" && ctest --output-on-failure --timeout 900)

# The habits .clang-tidy keeps (no function past 60 lines, among others), over the programs' own
# sources: any warning fails the run.
run-clang-tidy -p "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" -quiet "$root/(src|encoder)/" >"$build_dir/clang-tidy.log" 2>&1 ||
  { grep -E "(warning|error):" "$build_dir/clang-tidy.log" >&2; exit 1; }

# The threads meet in the pipeline; the tests that run it in this process, where the sanitizer
# sees every thread, and any race fails them.
generator=()
if command -v ninja >/dev/null 2>&1 && [[ ! -f "$tsan_dir/CMakeCache.txt" ]]; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$tsan_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUXA_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$tsan_dir" --parallel "$(nproc 2>/dev/null || echo 2)" --target nuxa_exe_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" "$tsan_dir/bin/nuxa_exe_tests" \
  --gtest_filter='ParallelEngine.*:SegmentSources.*:*Parallel.MatchesTheSingleThreadEncode/many_segments*'
