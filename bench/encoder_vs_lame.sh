#!/usr/bin/env bash
# Nuxa.exe against Debian's lame, in one go (needs the benchmarks built):
#   0. the machine: two lame runs at once against one alone, the wall time of the slower over the
#      lone one's (1.00 where both cores are free; a shared virtual machine's second core may
#      give much less, and every two-thread figure below with it);
#   1. speed: a generated 5-minute stereo WAV (44.1 kHz, and 48 kHz for the down-conversion),
#      ours on one thread, two and four, lame, runs alternating; headed by the median over the
#      rounds of ours over the lame run of the same round (on a machine whose speed drifts, the
#      runs of one round see the same speed where the best of each may not), with the best of
#      the rounds beside it, the CPU time over the one-thread one, and four threads over two
#      (paired the same way: more threads than cores must not cost);
#   2. a busy core: the same, one thread against two, while a loop of our own keeps one core busy;
#   3. rate conversion quality: per-4096-sample-window SNR of the decoded output against sox's
#      very-high-quality conversion of the same input, ours against lame --resample;
#   4. peak memory of a long (sparse, silent) 320 kbps encode on one thread and on two;
#   5. where valgrind is installed, the instructions (callgrind) of a 1-minute encode on two
#      threads over one: the work the segments add (warm-ups, overlaps, joins), a count that the
#      machine's speed and its second core do not change, unlike the CPU times of part 1.
# Usage: bench/encoder_vs_lame.sh [build folder] [rounds] [hours of the long encode]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${NUXA_BUILD_DIR:-$root/build}}"
rounds="${2:-3}"
hours="${3:-8}"
nuxa="$build/bin/Nuxa.exe"
make_wav="$build/bin/encoder_make_wav"
window_snr="$build/bin/encoder_window_snr"
lame_exe="$(command -v lame || true)"
sox_exe="$(command -v sox || true)"
mpg123_exe="$(command -v mpg123 || true)"
for program in "$nuxa" "$make_wav" "$window_snr" "$lame_exe" "$sox_exe" "$mpg123_exe" /usr/bin/time; do
  if [[ -z "$program" || ! -x "$program" ]]; then
    echo "Falta un programa: ${program:-lame, sox o mpg123} (¿compilado con NUXA_BUILD_BENCHMARKS=ON? ¿paquetes lame, sox, mpg123, time?)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
busy_pid=""
cleanup() {
  if [[ -n "$busy_pid" ]]; then kill "$busy_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
wav44="$work/cinco_minutos_44.wav"
wav48="$work/cinco_minutos_48.wav"
"$make_wav" "$wav44" 300 44100
"$make_wav" "$wav48" 300 48000

# name | input | our switches | lame's switches (both analyse ReplayGain: lame by default, ours always)
settings=(
  "CBR 128|$wav44|-b 128 -m j -d 44 -lpf off|-b 128 -m j"
  "VBR 2|$wav44|-b 128 -m j -d 44 -v 2 -lpf off|-V 2 -m j"
  "-d 48|$wav44|-b 128 -m j -d 48 -lpf off|-b 128 -m j --resample 48"
  "-d 44 (48k)|$wav48|-b 128 -m j -d 44 -lpf off|-b 128 -m j --resample 44.1"
)

# Appends "wall cpu peak-KiB" for one run of the command to the file named first.
measure() {
  local into="$1"
  shift
  local times
  times="$(mktemp -p "$work")" # two may run at once
  /usr/bin/time -f '%e %U %S %M' -o "$times" "$@" >/dev/null 2>&1 || { echo "falló: $*" >&2; exit 1; }
  awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$times" >>"$into"
  rm -f "$times"
}

# The smallest of the rounds in a column: the least disturbed by whatever else the machine does.
best() { cut -d' ' -f"$1" "$2" | sort -n | head -1; }

# The median over the rounds of the wall time in the first file over the one in the second.
paired() {
  paste -d' ' "$1" "$2" | awk '{ print $1 / $4 }' | sort -n |
    awk '{ r[NR] = $1 } END { printf "%.3f", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "Núcleos: $(nproc); carga (1, 5, 15 min) al empezar: $(load); $rounds rondas alternas, la mejor de cada una."
echo

# The median over the rounds of the slower of each pair over the lone run of its round.
: >"$work/alone.txt"
: >"$work/pair.txt"
for ((r = 0; r < rounds; r++)); do
  measure "$work/alone.txt" "$lame_exe" --quiet -b 128 -m j "$wav44" "$work/lame.mp3"
  : >"$work/a.txt"
  : >"$work/b.txt"
  measure "$work/a.txt" "$lame_exe" --quiet -b 128 -m j "$wav44" "$work/lame_a.mp3" &
  measure "$work/b.txt" "$lame_exe" --quiet -b 128 -m j "$wav44" "$work/lame_b.mp3"
  wait
  cat "$work/a.txt" "$work/b.txt" | sort -n | tail -1 >>"$work/pair.txt"
done
echo "0. Dos lame a la vez frente a uno solo (1,00 con los dos núcleos libres): $(paired "$work/pair.txt" "$work/alone.txt")"
echo
echo "1. Velocidad: 5 min estéreo, frente a lame; primero la mediana emparejada (cada ronda nuestra frente al"
echo "   lame de al lado), luego la mejor de las rondas (objetivo: emparejada <= 0,52 con 2 hilos en 2 núcleos"
echo "   libres; cpu 2 hilos / 1 <= 1,05; 4 hilos no más lentos que 2, emparejados)"
printf '%-12s %-6s %10s %7s %9s %9s %9s %9s %7s %10s %8s\n' \
  "ajuste" "hilos" "emparejada" "mejor" "pared(s)" "lame(s)" "cpu(s)" "lame cpu" "razón" "cpu/1 hilo" "4 / 2"
for setting in "${settings[@]}"; do
  IFS='|' read -r name wav ours theirs <<<"$setting"
  for run in one two four lame; do : >"$work/$run.txt"; done
  for ((r = 0; r < rounds; r++)); do
    # shellcheck disable=SC2086 # the switch lists split into words on purpose
    measure "$work/one.txt" "$nuxa" $ours --threads 1 "$wav" "$work/uno.mp3"
    # shellcheck disable=SC2086
    measure "$work/two.txt" "$nuxa" $ours --threads 2 "$wav" "$work/dos.mp3"
    # shellcheck disable=SC2086
    measure "$work/four.txt" "$nuxa" $ours --threads 4 "$wav" "$work/cuatro.mp3"
    # shellcheck disable=SC2086
    measure "$work/lame.txt" "$lame_exe" --quiet $theirs "$wav" "$work/lame.mp3"
  done
  lame_wall="$(best 1 "$work/lame.txt")"
  lame_cpu="$(best 2 "$work/lame.txt")"
  one_cpu="$(best 2 "$work/one.txt")"
  four_two="$(paired "$work/four.txt" "$work/two.txt")"
  for run in one two four; do
    case $run in one) threads=1 ;; two) threads=2 ;; four) threads=4 ;; esac
    against=""
    [[ $run == four ]] && against="$four_two"
    awk -v n="$name" -v t="$threads" -v ow="$(best 1 "$work/$run.txt")" -v oc="$(best 2 "$work/$run.txt")" \
        -v lw="$lame_wall" -v lc="$lame_cpu" -v c1="$one_cpu" -v pr="$(paired "$work/$run.txt" "$work/lame.txt")" \
        -v a="$against" \
      'BEGIN { printf "%-12s %-6s %10s %7.3f %9.2f %9.2f %9.2f %9.2f %7.3f %10.3f %8s\n", n, t, pr, ow / lw, ow, lw, oc, lc, oc / lc, oc / c1, a }'
  done
done
echo "Carga al terminar la parte 1: $(load)"

echo
echo "2. Un núcleo ocupado por otro programa (objetivo: 2 hilos no más lentos que 1)"
( while :; do :; done ) &
busy_pid=$!
printf '%-12s %10s %10s %12s\n' "ajuste" "1 hilo(s)" "2 hilos(s)" "2 hilos / 1"
for setting in "${settings[0]}" "${settings[2]}"; do
  IFS='|' read -r name wav ours theirs <<<"$setting"
  : >"$work/one.txt"
  : >"$work/two.txt"
  for ((r = 0; r < rounds; r++)); do
    # shellcheck disable=SC2086
    measure "$work/one.txt" "$nuxa" $ours --threads 1 "$wav" "$work/uno.mp3"
    # shellcheck disable=SC2086
    measure "$work/two.txt" "$nuxa" $ours --threads 2 "$wav" "$work/dos.mp3"
  done
  awk -v n="$name" -v a="$(best 1 "$work/one.txt")" -v b="$(best 1 "$work/two.txt")" \
    'BEGIN { printf "%-12s %10.2f %10.2f %12.3f\n", n, a, b, b / a }'
done
kill "$busy_pid"
wait "$busy_pid" 2>/dev/null || true
busy_pid=""

echo
echo "3. Conversión de frecuencia: SNR por ventana de 4096 muestras frente a sox -v (objetivo: Nuxa >= lame)"
quality=(
  "${settings[2]}"
  "${settings[3]}"
  "-d 48, 320|$wav44|-b 320 -m j -d 48 -lpf off|-b 320 -m j --resample 48"
  "-d 44 (48k), 320|$wav48|-b 320 -m j -d 44 -lpf off|-b 320 -m j --resample 44.1"
)
for setting in "${quality[@]}"; do
  IFS='|' read -r name wav ours theirs <<<"$setting"
  rate=48000
  [[ $ours == *"-d 44"* ]] && rate=44100
  # -V1: sox's own conversion clips a few hundred peaks above full scale; both encodes face the same.
  "$sox_exe" -V1 "$wav" -e floating-point -b 32 "$work/ref.wav" rate -v "$rate"
  # shellcheck disable=SC2086
  "$nuxa" $ours --threads 2 "$wav" "$work/nuxa.mp3" 2>/dev/null
  # shellcheck disable=SC2086
  "$lame_exe" --quiet $theirs "$wav" "$work/lame.mp3"
  "$mpg123_exe" -q -w "$work/nuxa.wav" "$work/nuxa.mp3"
  "$mpg123_exe" -q -w "$work/lame.wav" "$work/lame.mp3"
  echo "$name:"
  "$window_snr" "$work/ref.wav" 4096 "$work/lame.wav" "$work/nuxa.wav" | sed "s|$work/||"
done

echo
echo "4. Memoria: $hours h de silencio (disperso) a 320 kbps"
python3 "$root/bench/sparse_wav.py" "$work/largo.wav" "$hours"
: >"$work/mem1.txt"
: >"$work/mem2.txt"
measure "$work/mem1.txt" "$nuxa" -b 320 -m j -d 44 --threads 1 "$work/largo.wav" "$work/largo.mp3"
measure "$work/mem2.txt" "$nuxa" -b 320 -m j -d 44 --threads 2 "$work/largo.wav" "$work/largo.mp3"
awk -v a="$(cut -d' ' -f3 "$work/mem1.txt")" -v b="$(cut -d' ' -f3 "$work/mem2.txt")" \
    -v wa="$(cut -d' ' -f1 "$work/mem1.txt")" -v wb="$(cut -d' ' -f1 "$work/mem2.txt")" \
  'BEGIN { printf "1 hilo: %.1f MB (%.0f s); 2 hilos: %.1f MB (%.0f s); 2 hilos / 1: %.2f; 2 hilos - 2 x 1 hilo: %.1f MB\n",
           a / 1024, wa, b / 1024, wb, b / a, (b - 2 * a) / 1024 }'

if command -v valgrind >/dev/null; then
  echo
  echo "5. Instrucciones de 1 min (callgrind): el trabajo que añaden los segmentos, sin la máquina"
  "$make_wav" "$work/un_minuto_44.wav" 60 44100
  # Instructions one encode of the minute executes, all threads together.
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$nuxa" "$@" "$work/un_minuto_44.wav" "$work/minuto.mp3" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  printf '%-12s %14s %14s %12s\n' "ajuste" "1 hilo (M)" "2 hilos (M)" "2 hilos / 1"
  for setting in "${settings[0]}" "${settings[2]}"; do
    IFS='|' read -r name wav ours theirs <<<"$setting"
    # shellcheck disable=SC2086
    one="$(instructions $ours --threads 1)"
    # shellcheck disable=SC2086
    two="$(instructions $ours --threads 2)"
    awk -v n="$name" -v a="$one" -v b="$two" 'BEGIN { printf "%-12s %14.0f %14.0f %12.3f\n", n, a / 1e6, b / 1e6, b / a }'
  done
fi
echo "Carga al terminar: $(load)"
