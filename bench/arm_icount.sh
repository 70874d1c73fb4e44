#!/bin/sh
# Executed ARM instructions of the codec per level: the first 20 s of two real clips encoded as
# the plug-in does (unknown length, 64 KiB pieces) by the statically linked armhf ape_clip, beside
# the target (the reference encoder's NEON build, in millions, divided by 1.4), then the top
# functions of each clip at one level (PROFILE_LEVEL, default 2000). With --decode, the same for
# encoding plus decoding the result.
#   sh bench/arm_icount.sh [--decode] ARMHF_BUILD_DIR AUDIO_DIR
# ARMHF_BUILD_DIR: a cmake/armhf.cmake build with the benchmarks (ape_clip);
# AUDIO_DIR: the clips of make-audio.sh (music16_orchestral.wav, drums24_stereo48.wav).
set -eu
decode=
if [ "${1:-}" = --decode ]; then decode=--decode; shift; fi
if [ $# -ne 2 ]; then
  echo "usage: sh bench/arm_icount.sh [--decode] ARMHF_BUILD_DIR AUDIO_DIR" >&2
  exit 2
fi
clip=$1/bench/ape_clip
audio=$2
counter=${ARM_ICOUNT:-/work/shared/tools/arm-icount/arm-icount}
seconds=${SECONDS_OF_AUDIO:-20}
profile_level=${PROFILE_LEVEL:-2000}
[ -x "$clip" ] || { echo "arm_icount.sh: no $clip (build the armhf tree with the benchmarks)" >&2; exit 1; }

# The reference encoder's counts (millions) for the first 20 s, levels 1000..5000.
ref_music16="715 961 1131 2055 6287"
ref_drums24="931 1206 1392 2406 7016"

count() {  # FILE LEVEL -> millions of instructions
  "$counter" "$clip" "$1" "$2" "$seconds" $decode 2>&1 | awk '/^insns /{printf "%.0f", $2 / 1e6}'
}

status=0
for name in music16_orchestral drums24_stereo48; do
  wav=$audio/$name.wav
  [ -f "$wav" ] || { echo "arm_icount.sh: no $wav" >&2; exit 1; }
  case $name in music16*) refs=$ref_music16 ;; *) refs=$ref_drums24 ;; esac
  echo "== $name, first $seconds s${decode:+, encode + decode}"
  printf '%-6s %10s %10s %10s %7s\n' level ours_M ref_M target_M ref/ours
  level=1000
  for ref in $refs; do
    ours=$(count "$wav" $level)
    awk -v l=$level -v o="$ours" -v r="$ref" -v d="$decode" 'BEGIN {
      t = r / 1.4
      if (d != "") printf "%-6d %10d %10s %10s %7s\n", l, o, "-", "-", "-"
      else printf "%-6d %10d %10d %10.0f %7.2f%s\n", l, o, r, t, r / o, (o <= t ? "" : "  (short of 1.4)")
    }'
    if [ -z "$decode" ] && [ "$(awk -v o="$ours" -v r="$ref" 'BEGIN{print (o <= r / 1.4)}')" != 1 ]; then status=1; fi
    level=$((level + 1000))
  done
done
for name in music16_orchestral drums24_stereo48; do
  echo "== top functions: $name, level $profile_level"
  "$counter" -p 10 "$clip" "$audio/$name.wav" "$profile_level" "$seconds" $decode 2>&1 | sed -n '/^total /,$p'
done
exit $status
