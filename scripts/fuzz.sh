#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the address and undefined-behaviour
# sanitizers into build-fuzz/ (or $NUXA_FUZZ_BUILD_DIR), then runs each for the given time.
# New inputs go to build-fuzz/work/corpus/<target>/, findings to build-fuzz/work/findings/<target>/;
# the seed corpus in fuzz/corpus/ is only read. Not part of the test command.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]   (all targets by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${NUXA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  # The one list of targets, which fuzz/CMakeLists.txt builds.
  mapfile -t targets < <(sed -n 's/^\(logic\|engine\) \+//p' "$root/fuzz/targets.txt")
fi

"$root/scripts/deps.sh" fuzz
generator=()
if command -v ninja >/dev/null 2>&1 && [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  generator=(-G Ninja)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUXA_FUZZ=ON -DNUXA_BUILD_TESTS=OFF -DNUXA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" --target "${targets[@]/#/fuzz_}"

failed=()
for target in "${targets[@]}"; do
  corpus="$build_dir/work/corpus/$target"
  findings="$build_dir/work/findings/$target"
  log="$build_dir/work/$target.log"
  mkdir -p "$corpus" "$findings"
  echo "== $target: $seconds s" >&2
  # nice: the machine stays usable while the fuzzer keeps one core busy.
  if LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp" nice -n 19 "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^(stat::|Done )' "$log" >&2 || true
  else
    failed+=("$target")
    tail -n 40 "$log" >&2
  fi
done

if ((${#failed[@]} > 0)); then
  echo "Fallos en: ${failed[*]} (entradas en $build_dir/work/findings/)" >&2
  exit 1
fi
