#!/bin/sh
# Executed ARM instructions and, on 32-bit ARM, modelled in-order cycles (Cortex-A53 and A7) of the
# codec per level, side by side with the official encoders run on the same PCM: the first 20 s of
# two real clips encoded as the plug-in does (unknown length, 64 KiB pieces) by the statically
# linked ape_clip of each target, then whether our file's frames are byte for byte the official
# one's, then the top functions of each clip at one level (PROFILE_LEVEL, default 2000).
#   sh bench/arm_icount.sh [--decode] [--no-cycles] ARMHF_BUILD_DIR [AARCH64_BUILD_DIR] AUDIO_DIR
# ARMHF_BUILD_DIR: a cmake/armhf.cmake build with the benchmarks (ape_clip); AARCH64_BUILD_DIR the
# same for cmake/aarch64.cmake; "-" leaves a target out. AUDIO_DIR: the clips of make-audio.sh
# (music16_orchestral.wav, drums24_stereo48.wav). Goals (official/ours): 32-bit cycles >= 1.6 on
# A53 and >= 1.4 on A7 at every level, 32-bit instructions >= 1.4, 64-bit instructions >= 1.4.
# --decode counts ours encoding plus decoding the result (no official figures, no goals).
# --no-cycles skips the cycle model (several minutes per clip). LEVELS (default "1000 2000 3000
# 4000 5000") and SECONDS_OF_AUDIO (default 20) narrow a run. Exit status 1 when a goal is missed
# or frames differ.
set -eu
decode=
cycles=1
while :; do
  case "${1:-}" in
  --decode) decode=--decode; shift ;;
  --no-cycles) cycles=; shift ;;
  *) break ;;
  esac
done
if [ $# -eq 2 ]; then
  armhf=$1 aarch64=- audio=$2
elif [ $# -eq 3 ]; then
  armhf=$1 aarch64=$2 audio=$3
else
  echo "usage: sh bench/arm_icount.sh [--decode] [--no-cycles] ARMHF_BUILD_DIR [AARCH64_BUILD_DIR] AUDIO_DIR" >&2
  exit 2
fi
tools=${ARM_TOOLS:-$(cd "$(dirname "$0")/../.." && pwd)/shared/tools}
counter=${ARM_ICOUNT:-$tools/arm-icount/arm-icount}
model=${ARM_CYCLES:-$tools/arm-cycles/arm-cycles}
sdk=${APE_SDK:-$tools/ape-sdk}
seconds=${SECONDS_OF_AUDIO:-20}
levels=${LEVELS:-1000 2000 3000 4000 5000}
profile_level=${PROFILE_LEVEL:-2000}
for d in "$armhf" "$aarch64"; do
  [ "$d" = - ] || [ -x "$d/bench/ape_clip" ] || { echo "arm_icount.sh: no $d/bench/ape_clip (build with the benchmarks)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/arm_icount.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

le16() { od -A n -t u2 -j "$2" -N 2 "$1" | tr -d ' '; }
le32() { od -A n -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
insns() { awk '/^insns /{printf "%.0f", $2 / 1e6}' "$1"; }
cyc() { awk -v c="$2" '$1 == "cycles" && $NF == c {printf "%.0f", $2 / 1e6}' "$1"; }
# Frames identical: the frame data of both files (descriptor, header, seek table and the WAV
# header before it are the descriptor's first four sizes; the official encoder reserves a longer
# seek table), of the same length and byte for byte the same.
frames_equal() {
  [ -s "$1" ] && [ -s "$2" ] || return 1
  n1=$(le32 "$1" 24) n2=$(le32 "$2" 24)
  [ "$n1" = "$n2" ] && [ "$n1" -gt 0 ] || return 1
  h1=$(( $(le32 "$1" 8) + $(le32 "$1" 12) + $(le32 "$1" 16) + $(le32 "$1" 20) ))
  h2=$(( $(le32 "$2" 8) + $(le32 "$2" 12) + $(le32 "$2" 16) + $(le32 "$2" 20) ))
  cmp -s -i "$h1:$h2" -n "$n1" "$1" "$2"
}

# A stripped program has no mapping symbols: objdump would take its Thumb-2 code for ARM code and
# the cycle model would cost nonsense. The official armhf encoder is such a program (Thumb-2
# throughout, its entry address odd), so the model reads it through objdump -M force-thumb.
printf '#!/bin/sh\nexec arm-linux-gnueabihf-objdump -M force-thumb "$@"\n' >"$work/objdump-thumb"
chmod +x "$work/objdump-thumb"
ref_model() {  # PROGRAM ARGS...
  if [ -n "$(arm-linux-gnueabihf-nm "$1" 2>/dev/null | head -n 1)" ]; then "$model" -c both "$@"
  else ARM_CYCLES_OBJDUMP=$work/objdump-thumb "$model" -c both "$@"; fi
}

status=0
for name in music16_orchestral drums24_stereo48; do
  wav=$audio/$name.wav
  [ -f "$wav" ] || { echo "arm_icount.sh: no $wav" >&2; exit 1; }
  channels=$(le16 "$wav" 22) rate=$(le32 "$wav" 24) bits=$(le16 "$wav" 34)
  pcm=$work/$name.pcm
  tail -c +45 "$wav" | head -c $((seconds * rate * channels * bits / 8)) >"$pcm"
  for target in armhf aarch64; do
    if [ $target = armhf ]; then dir=$armhf ref=$sdk/ape-sdk-encode-armhf; else dir=$aarch64 ref=$sdk/ape-sdk-encode-arm64; fi
    [ "$dir" = - ] && continue
    model_on=
    [ $target = armhf ] && [ -n "$cycles" ] && model_on=1
    echo "== $name ($bits-bit, $channels channels, $rate Hz), first $seconds s, $target${decode:+, encode + decode}"
    if [ -n "$model_on" ]; then
      printf '%-6s %9s %9s %6s %9s %9s %6s %9s %9s %6s  %s\n' level ours_Mi ref_Mi ref/o \
        oursA53_M refA53_M ref/o oursA7_M refA7_M ref/o frames
    else
      printf '%-6s %9s %9s %6s  %s\n' level ours_Mi ref_Mi ref/o frames
    fi
    for level in $levels; do
      ours_ape=$work/ours.ape ref_ape=$work/ref.ape
      rm -f "$ours_ape" "$ref_ape"
      if [ -n "$model_on" ]; then
        "$model" -c both "$dir/bench/ape_clip" "$wav" $level "$seconds" "$ours_ape" $decode >"$work/ours.txt" 2>&1 &
      else
        "$counter" "$dir/bench/ape_clip" "$wav" $level "$seconds" "$ours_ape" $decode >"$work/ours.txt" 2>&1 &
      fi
      if [ -z "$decode" ]; then
        if [ -n "$model_on" ]; then
          ref_model "$ref" "$pcm" "$channels" "$bits" "$rate" $level "$ref_ape" >"$work/ref.txt" 2>&1 || { cat "$work/ref.txt" >&2; exit 1; }
        else
          "$counter" "$ref" "$pcm" "$channels" "$bits" "$rate" $level "$ref_ape" >"$work/ref.txt" 2>&1 || { cat "$work/ref.txt" >&2; exit 1; }
        fi
      fi
      wait $! || { cat "$work/ours.txt" >&2; exit 1; }
      o=$(insns "$work/ours.txt")
      [ -n "$o" ] || { cat "$work/ours.txt" >&2; exit 1; }
      if [ -n "$decode" ]; then
        printf '%-6d %9d %9s %6s  %s\n' $level "$o" - - -
        continue
      fi
      r=$(insns "$work/ref.txt")
      [ -n "$r" ] || { cat "$work/ref.txt" >&2; exit 1; }
      if frames_equal "$ours_ape" "$ref_ape"; then same=identical; else same=DIFFER; status=1; fi
      line=$(awk -v l=$level -v o="$o" -v r="$r" 'BEGIN {
        printf "%-6d %9d %9d %6.2f%s", l, o, r, r / o, (r / o >= 1.4 ? " " : "*") }')
      miss=$(awk -v o="$o" -v r="$r" 'BEGIN { print (r / o >= 1.4 ? 0 : 1) }')
      if [ -n "$model_on" ]; then
        oa=$(cyc "$work/ours.txt" a53) ra=$(cyc "$work/ref.txt" a53) o7=$(cyc "$work/ours.txt" a7) r7=$(cyc "$work/ref.txt" a7)
        line=$line$(awk -v oa="$oa" -v ra="$ra" -v o7="$o7" -v r7="$r7" 'BEGIN {
          printf "%9d %9d %6.2f%s%9d %9d %6.2f%s", oa, ra, ra / oa, (ra / oa >= 1.6 ? " " : "*"),
            o7, r7, r7 / o7, (r7 / o7 >= 1.4 ? " " : "*") }')
        miss=$miss$(awk -v oa="$oa" -v ra="$ra" -v o7="$o7" -v r7="$r7" 'BEGIN {
          print (ra / oa >= 1.6 && r7 / o7 >= 1.4 ? 0 : 1) }')
      fi
      printf '%s  %s\n' "$line" "$same"
      case $miss in *1*) status=1 ;; esac
    done
  done
done
[ -n "$decode" ] || echo "(* short of the goal: instructions 1.4, A53 cycles 1.6, A7 cycles 1.4)"
for target in armhf aarch64; do
  if [ $target = armhf ]; then dir=$armhf; else dir=$aarch64; fi
  [ "$dir" = - ] && continue
  for name in music16_orchestral drums24_stereo48; do
    echo "== top functions: $name, level $profile_level, $target"
    if [ $target = armhf ] && [ -n "$cycles" ]; then
      "$model" -c both -p 10 "$dir/bench/ape_clip" "$audio/$name.wav" "$profile_level" "$seconds" $decode 2>&1 | sed -n '/^cycles /,$p'
    else
      "$counter" -p 10 "$dir/bench/ape_clip" "$audio/$name.wav" "$profile_level" "$seconds" $decode 2>&1 | sed -n '/^total /,$p'
    fi
  done
done
exit $status
