#!/usr/bin/env bash
# Nuxa.exe against ffmpeg on the formats read through FFmpeg's libraries, in one go: a 5-minute
# stereo file of each (made here from one generated signal by ffmpeg, wavpack and lame), encoded
# at 128 kbps by ours on every core and by `ffmpeg -i IN -c:a libmp3lame -b:a 128k OUT` (with -vn
# for the videos, whose picture ffmpeg would otherwise try to put into the MP3), runs alternating.
# Each line: the format, the median over the rounds of ours over ffmpeg's run of the same round
# (on a machine whose speed drifts, the runs of one round see the same speed), both wall times of
# the median round, and our peak memory.
# With a number of cores, both run on the machine's first that many (taskset), as on a smaller one.
# Usage: bench/formats_vs_ffmpeg.sh [build folder] [rounds] [minutes] [cores]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${NUXA_BUILD_DIR:-$root/build}}"
rounds="${2:-3}"
minutes="${3:-5}"
cores="${4:-$(nproc)}"
pinned=()
if ((cores < $(nproc))); then
  pinned=(taskset -c "0-$((cores - 1))")
fi
nuxa="$build/bin/Nuxa.exe"
for program in "$nuxa" "$(command -v ffmpeg || true)" "$(command -v wavpack || true)" "$(command -v lame || true)" \
  /usr/bin/time; do
  if [[ -z "$program" || ! -x "$program" ]]; then
    echo "Falta un programa: ${program:-ffmpeg, wavpack o lame} (¿compilado? ¿paquetes ffmpeg, wavpack, lame, time?)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))
source_wav="$work/fuente.wav"
# Something closer to music than a tone: two voices that swell and fade, and some hiss.
ffmpeg -nostdin -loglevel error -y -f lavfi -i \
  "aevalsrc=0.3*sin(2*PI*220*t)*(1+0.5*sin(2*PI*0.5*t))+0.3*sin(2*PI*277*t)*(0.5+0.5*sin(2*PI*0.3*t))+0.05*random(0)|0.3*sin(2*PI*330*t)*(1+0.5*sin(2*PI*0.7*t))+0.2*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*0.2*t))+0.05*random(1):s=44100:d=$seconds" \
  -c:a pcm_s16le "$source_wav"

ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
make_input() {
  local name="$1" out="$2"
  case "$name" in
    m4a_aac) ff -i "$source_wav" -c:a aac -b:a 256k "$out" ;;
    m4a_alac) ff -i "$source_wav" -c:a alac "$out" ;;
    wma) ff -i "$source_wav" -c:a wmav2 -b:a 192k "$out" ;;
    wavpack) wavpack -q -y "$source_wav" -o "$out" ;;
    tta) ff -i "$source_wav" -c:a tta "$out" ;;
    mp3) lame --quiet -b 320 "$source_wav" "$out" ;;
    mp2) ff -i "$source_wav" -c:a mp2 -b:a 384k "$out" ;;
    mka_flac) ff -i "$source_wav" -c:a flac "$out" ;;
    webm_opus) ff -i "$source_wav" -c:a libopus -b:a 160k "$out" ;;
    mp4_video) ff -f lavfi -t "$seconds" -i color=c=navy:s=64x48:r=10 -i "$source_wav" -c:v mpeg4 -c:a aac -b:a 256k "$out" ;;
    mkv_video) ff -f lavfi -t "$seconds" -i color=c=navy:s=64x48:r=10 -i "$source_wav" -c:v mpeg4 -c:a flac "$out" ;;
  esac
}
formats=("m4a_aac:m4a" "m4a_alac:m4a" "wma:wma" "wavpack:wv" "tta:tta" "mp3:mp3" "mp2:mp2" "mka_flac:mka"
  "webm_opus:webm" "mp4_video:mp4" "mkv_video:mkv")

# Prints "wall peak-KiB" for one run of the command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "${pinned[@]}" "$@" >/dev/null 2>"$work/err.txt" || {
    cat "$work/err.txt" >&2
    exit 1
  }
  cat "$work/time.txt"
}

echo "Nuxa.exe (todos los núcleos: $cores de $(nproc)) frente a ffmpeg -c:a libmp3lame -b:a 128k, ${minutes} min, mediana de $rounds rondas"
printf '%-10s %8s %10s %10s %12s\n' formato nuestro/ff nuestro_s ffmpeg_s memoria_KiB
for entry in "${formats[@]}"; do
  name="${entry%%:*}"
  input="$work/$name.${entry##*:}"
  make_input "$name" "$input"
  extra=()
  [[ "$name" == *_video ]] && extra=(-vn)
  rows=()
  for ((round = 0; round < rounds; round++)); do
    read -r ours memory < <(measure "$nuxa" -b 128 "$input" "$work/nuestro.mp3")
    read -r theirs _ < <(measure ffmpeg -nostdin -loglevel error -y -i "$input" "${extra[@]}" -c:a libmp3lame -b:a 128k \
      "$work/ffmpeg.mp3")
    rows+=("$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.4f", a / b }') $ours $theirs $memory")
  done
  median="$(printf '%s\n' "${rows[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")"
  read -r ratio ours theirs memory <<<"$median"
  printf '%-10s %8.3f %10.2f %10.2f %12d\n' "$name" "$ratio" "$ours" "$theirs" "$memory"
  rm -f "$input"
done
