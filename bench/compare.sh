#!/bin/sh
# compare.sh: encodes one WAV at every level with our ape_bench, and with flac -5 and -8 for
# scale, all as whole processes one after the other; prints seconds, PCM MB/s and compression
# ratio. Usage: bench/compare.sh FILE.wav [ape_bench path]
set -eu
wav=${1:?usage: compare.sh FILE.wav [ape_bench]}
bench=${2:-$(dirname "$0")/../build/native/bench/ape_bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bytes=$(stat -c %s "$wav")

secs() {  # wall seconds of a command (output discarded)
    /usr/bin/time -f %e -o "$tmp/t" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    cat "$tmp/t"
}
line() {  # name seconds output-bytes
    awk -v n="$1" -v s="$2" -v o="$3" -v b="$bytes" \
        'BEGIN { printf "%-14s %7.2f s %8.2f MB/s  ratio %6.2f %%\n", n, s, b / 1e6 / s, 100 * o / b }'
}

echo "input: $wav ($bytes bytes)"
for level in 1000 2000 3000 4000 5000; do
    ours=$(secs "$bench" "$wav" --level "$level" --out "$tmp/ours.ape")
    line "ours  $level" "$ours" "$(stat -c %s "$tmp/ours.ape")"
done
for q in 5 8; do
    t=$(secs flac -f -s "-$q" -o "$tmp/f.flac" "$wav")
    line "flac -$q" "$t" "$(stat -c %s "$tmp/f.flac")"
done
