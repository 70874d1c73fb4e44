#!/bin/sh
# Builds the tag fuzz target with libFuzzer (clang++-14, ASan + UBSan) and runs it, starting from
# the regression inputs and the kept corpus. Usage: fuzz/targets/ape_tag_fuzz.sh [seconds] [build dir]
# New corpus entries go to fuzz/corpus/ape_tag, crashes to <build dir>/crash-*.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
out=${2:-$here/build/fuzz}
mkdir -p "$out" "$here/fuzz/corpus/ape_tag"
clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$here/ape/include" -I"$here/ape/src" -I"$here/tests/ape_tag" \
  "$here"/ape/src/tag/*.cpp "$here/fuzz/targets/ape_tag_fuzz.cpp" -o "$out/ape_tag_fuzz"
"$out/ape_tag_fuzz" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$out/" -print_final_stats=1 \
  "$here/fuzz/corpus/ape_tag" "$here/fuzz/regression/ape_tag"
