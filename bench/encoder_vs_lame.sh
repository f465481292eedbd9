#!/usr/bin/env bash
# Wall and CPU time of Nuxa.exe against Debian's lame on one generated 5-minute stereo 44.1 kHz
# WAV, at the same settings, runs alternating, in one go: ours on one thread, ours on every
# core, lame. Prints ours over lame's, and the parallel run's CPU time over the single one's.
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
cores="$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
wav="$work/cinco_minutos.wav"
"$make_wav" "$wav" 300

# name | our switches | lame's switches (both analyse ReplayGain: lame by default, ours always)
settings=(
  "CBR 128|-b 128 -m j -d 44 -lpf off|-b 128 -m j"
  "VBR 2|-b 128 -m j -d 44 -v 2 -lpf off|-V 2 -m j"
  "nopsy|-b 128 -m j -d 44 -nopsy -lpf off|-b 128 -m j -q 9"
)

# Prints "wall cpu" in seconds for one run of the command.
measure() {
  local TIMEFORMAT='%R %U %S'
  local times
  times="$({ time "$@" >/dev/null 2>&1; } 2>&1)" || { echo "falló: $*" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$times"
}

# The smallest of the rounds: the least disturbed by whatever else the machine does.
best() { cut -d' ' -f"$1" "$2" | sort -n | head -1; }

echo "Entrada: 5 min, estéreo, 44,1 kHz; $rounds rondas alternas, la mejor de cada una; $cores núcleos."
printf '%-8s %-8s %9s %9s %7s %9s %9s %7s %10s\n' \
  "ajuste" "hilos" "pared(s)" "lame(s)" "razón" "cpu(s)" "lame cpu" "razón" "cpu/1 hilo"
for setting in "${settings[@]}"; do
  IFS='|' read -r name ours theirs <<<"$setting"
  : >"$work/one.txt"
  : >"$work/all.txt"
  : >"$work/lame.txt"
  for ((r = 0; r < rounds; r++)); do
    # shellcheck disable=SC2086 # the switch lists split into words on purpose
    measure "$nuxa" $ours --threads 1 "$wav" "$work/uno.mp3" >>"$work/one.txt"
    # shellcheck disable=SC2086
    measure "$nuxa" $ours --threads "$cores" "$wav" "$work/todos.mp3" >>"$work/all.txt"
    # shellcheck disable=SC2086
    measure "$lame_exe" --quiet $theirs "$wav" "$work/lame.mp3" >>"$work/lame.txt"
  done
  lame_wall="$(best 1 "$work/lame.txt")"
  lame_cpu="$(best 2 "$work/lame.txt")"
  one_cpu="$(best 2 "$work/one.txt")"
  for run in one all; do
    threads=1
    [[ $run == all ]] && threads="$cores"
    awk -v n="$name" -v t="$threads" -v ow="$(best 1 "$work/$run.txt")" -v oc="$(best 2 "$work/$run.txt")" \
        -v lw="$lame_wall" -v lc="$lame_cpu" -v c1="$one_cpu" \
      'BEGIN { printf "%-8s %-8s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f %10.3f\n", n, t, ow, lw, ow / lw, oc, lc, oc / lc, oc / c1 }'
  done
done
