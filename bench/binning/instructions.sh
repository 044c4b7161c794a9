#!/usr/bin/env bash
# Instructions run by MORVEN and by the two dynamic programmes (plain_dp.cpp, fast_dp.cpp) on the
# same variables, whole process, counted by valgrind's cachegrind: unlike times, the counts do not
# move with the load of a shared machine. 30 x 50 and 2 x 200 (variables x fine bins), one thread;
# the ratio is MORVEN's to the fast programme's.
#
# Usage: bench/binning/instructions.sh [BUILD_DIR]   (build)
set -euo pipefail
build=${1:-build}
bin="$build/bin/morven_vs_dp"
[ -x "$bin" ] || { echo "no $bin: build the target morven_vs_dp first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count ARGS...: the instructions of one run of the benchmark with ARGS.
count() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$bin" "$@" 2>&1 >/dev/null |
        awk '/I *refs:/ {gsub(",", "", $NF); print $NF}'
}

echo '| variables x fine bins | plain DP instructions | fast DP instructions | MORVEN instructions | ratio |'
echo '|---|---|---|---|---|'
status=0
for size in "30 50" "2 200"; do
    set -- $size
    dp=$(count dp "$1" "$2" "$work/dp.bins")
    fast=$(count fastdp "$1" "$2" "$work/fast.bins")
    mv=$(count morven "$1" "$2" 1 "$work/mv.bins")
    cmp "$work/dp.bins" "$work/fast.bins" || status=1
    "$bin" compare "$work/dp.bins" "$work/mv.bins" >"$work/check" || { cat "$work/check"; status=1; }
    awk -v n="$1 x $2" -v dp="$dp" -v fast="$fast" -v mv="$mv" 'BEGIN {
        printf "| %s | %.1f M | %.1f M | %.1f M | %.2f |\n", n, dp / 1e6, fast / 1e6, mv / 1e6, mv / fast }'
done
exit $status
