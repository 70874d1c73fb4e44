#!/bin/sh
# test_compare.sh: times testing a file, `zu_demo -threads N -t` against the official tool's full
# verify (`mac FILE -V -threads=N`), whole processes run in turn (interleaved), and prints the
# median seconds of each and official/ours. WAV inputs are first compressed by the official tool
# at each level of LEVELS. Usage:
#   bench/test_compare.sh [-r REPEAT] [-t "THREADS..."] [-l "LEVELS..."] FILE.wav|FILE.ape...
# Defaults: 5 runs, threads "1 4", levels "2000 5000"; ZU_DEMO and MAC name the programs.
set -eu
here=$(dirname "$0")
zu=${ZU_DEMO:-$here/../build/native/host/zu_demo}
mac=${MAC:-$here/../../shared/tools/ape-sdk/mac}
repeat=5 threads="1 4" levels="2000 5000"
while getopts r:t:l: o; do
    case $o in r) repeat=$OPTARG ;; t) threads=$OPTARG ;; l) levels=$OPTARG ;; *) exit 1 ;; esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: test_compare.sh [-r N] [-t THREADS] [-l LEVELS] FILE..." >&2; exit 1; }
[ -x "$mac" ] || { echo "test_compare.sh: the official tool is not at $mac (set MAC)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
run() {  # seconds of one run of a command that must succeed
    s=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    e=$(now)
    echo "$e - $s" | bc -l
}
compare() {  # file label
    for n in $threads; do
        : >"$tmp/ours" && : >"$tmp/theirs"
        i=0
        while [ $i -lt "$repeat" ]; do
            run env ZU_MONKEY_THREADS="$n" "$zu" -t "$1" >>"$tmp/ours"
            run "$mac" "$1" -V -threads="$n" >>"$tmp/theirs"
            i=$((i + 1))
        done
        o=$(median <"$tmp/ours") t=$(median <"$tmp/theirs")
        awk -v l="$2" -v n="$n" -v o="$o" -v t="$t" \
            'BEGIN { printf "%-40s threads %2d  ours %7.3f s  official %7.3f s  official/ours %5.2f\n", l, n, o, t, t / o }'
    done
}

for f in "$@"; do
    case $f in
    *.ape) compare "$f" "$(basename "$f")" ;;
    *)
        for level in $levels; do
            "$mac" "$f" "$tmp/x.ape" -c"$level" >/dev/null 2>&1 || { echo "cannot compress $f" >&2; exit 1; }
            compare "$tmp/x.ape" "$(basename "$f") L$level"
            rm -f "$tmp/x.ape"
        done
        ;;
    esac
done
