#!/bin/sh
# memory.sh: peak memory of the encoder against the input's length: a generated 16-bit stereo
# signal of 10 s, 1 min, 10 min and 60 min at each given level (default 2000 and 5000).
# Usage: bench/memory.sh [ape_bench path] [levels...]
set -eu
bench=${1:-$(dirname "$0")/../build/native/bench/ape_bench}
[ $# -gt 0 ] && shift
levels=${*:-2000 5000}
for level in $levels; do
    for seconds in 10 60 600 3600; do
        printf '%5s s  ' "$seconds"
        "$bench" --seconds "$seconds" --level "$level"
    done
done
