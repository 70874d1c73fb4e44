#!/bin/sh
# Builds one fuzz target with libFuzzer (clang-14, with the sanitizers of the clang suite) from
# the same CMake description the test suite uses, and runs it.
# Usage: fuzz/targets/run_fuzzer.sh TARGET [seconds] [libFuzzer options...]
#   TARGET: ape_decode, ape_encode, ape_tag, fgetnline, getncolumn, sscannsetup
# Build tree: build/libfuzzer (override with ZU_FUZZ_BUILD). The run starts from
# fuzz/regression/TARGET and fuzz/corpus/TARGET; new inputs go to <build tree>/corpus/TARGET and
# failing ones to <build tree>/artifacts/TARGET/ (keep one under fuzz/regression/TARGET/, named
# after the fault, once it is fixed). Keep the corpus small: -merge=1 into fuzz/corpus/TARGET.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { sed -n '2,10p' "$0"; exit 2; }
target=$1; shift
seconds=60
if [ $# -ge 1 ]; then seconds=$1; shift; fi
out=${ZU_FUZZ_BUILD:-$here/build/libfuzzer}
jobs=${ZU_JOBS:-4}
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_SANITIZE=ON \
  -DZU_LIBFUZZER=ON -DZU_BUILD_BENCH=OFF >"$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
cmake --build "$out" -j "$jobs" --target "fuzz_$target" >"$out.build.log" 2>&1 || { tail -n 60 "$out.build.log"; exit 1; }
mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
seeds=
for d in "$here/fuzz/regression/$target" "$here/fuzz/corpus/$target"; do
  if [ -d "$d" ]; then seeds="$seeds $d"; fi
done
case $target in
  ape_decode|ape_encode) max_len=16384 ;;
  *) max_len=4096 ;;
esac
# libFuzzer's own C++ runtime comes before the shared sanitizer runtime in the link; load that first.
LD_PRELOAD=$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so)
export LD_PRELOAD
# shellcheck disable=SC2086
exec "$out/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/$target/" "$@" "$out/corpus/$target" $seeds
