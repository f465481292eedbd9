#!/usr/bin/env bash
# Wall and CPU time of Nuxa.exe against Debian's lame on one generated 5-minute stereo 44.1 kHz
# WAV, at the same settings, runs alternating, in one go. Prints ours over lame's.
# Usage: bench/encoder_vs_lame.sh [build folder] [rounds]   (needs the benchmarks built)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${NUXA_BUILD_DIR:-$root/build}}"
rounds="${2:-3}"
nuxa="$build/bin/Nuxa.exe"
make_wav="$build/bin/encoder_make_wav"
lame_exe="$(command -v lame || true)"
for program in "$nuxa" "$make_wav" "$lame_exe"; do
  if [[ -z "$program" || ! -x "$program" ]]; then
    echo "Falta un programa: ${program:-lame} (¿compilado con NUXA_BUILD_BENCHMARKS=ON? ¿paquete lame?)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
wav="$work/cinco_minutos.wav"
"$make_wav" "$wav" 300

# name | our switches | lame's switches
settings=(
  "CBR 128|-b 128 -m j -d 44 -lpf off|-b 128 -m j"
  "VBR 2|-b 128 -m j -d 44 -v 2 -lpf off|-V 2 -m j"
  "rápido|-b 128 -m j -d 44 -nopsy -lpf off|-b 128 -m j -q 9"
)
ours_runs=("--threads 1")
ours_names=("1 hilo")
if [[ -n "${NUXA_BENCH_EXTRA_RUNS:-}" ]]; then
  IFS=';' read -r -a extra <<<"$NUXA_BENCH_EXTRA_RUNS"
  for run in "${extra[@]}"; do
    ours_runs+=("$run")
    ours_names+=("$run")
  done
fi

# Prints "wall cpu" in seconds for one run of the command.
measure() {
  local TIMEFORMAT='%R %U %S'
  local times
  times="$({ time "$@" >/dev/null 2>&1; } 2>&1)" || { echo "falló: $*" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$times"
}

# The smallest of the rounds: the least disturbed by whatever else the machine does.
best() { sort -n | head -1; }

printf '%-8s %-12s %9s %9s %7s %9s %9s %7s\n' "ajuste" "nuestro" "pared(s)" "lame(s)" "razón" "cpu(s)" "lame cpu" "razón"
for setting in "${settings[@]}"; do
  IFS='|' read -r name ours theirs <<<"$setting"
  for i in "${!ours_runs[@]}"; do
    : >"$work/ours.txt"
    : >"$work/lame.txt"
    for ((r = 0; r < rounds; r++)); do
      # shellcheck disable=SC2086 # the switch lists split into words on purpose
      measure "$nuxa" $ours ${ours_runs[$i]} "$wav" "$work/nuestro.mp3" >>"$work/ours.txt"
      # shellcheck disable=SC2086
      measure "$lame_exe" --quiet $theirs "$wav" "$work/lame.mp3" >>"$work/lame.txt"
    done
    ours_wall="$(cut -d' ' -f1 "$work/ours.txt" | best)"
    ours_cpu="$(cut -d' ' -f2 "$work/ours.txt" | best)"
    lame_wall="$(cut -d' ' -f1 "$work/lame.txt" | best)"
    lame_cpu="$(cut -d' ' -f2 "$work/lame.txt" | best)"
    awk -v n="$name" -v o="${ours_names[$i]}" -v ow="$ours_wall" -v lw="$lame_wall" -v oc="$ours_cpu" -v lc="$lame_cpu" \
      'BEGIN { printf "%-8s %-12s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f\n", n, o, ow, lw, ow / lw, oc, lc, oc / lc }'
  done
done
