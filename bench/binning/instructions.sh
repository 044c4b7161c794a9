#!/usr/bin/env bash
# Instructions run by MORVEN and by the plain dynamic programme (plain_dp.cpp) on the same
# variables, whole process, counted by valgrind's cachegrind: unlike times, the counts do not
# move with the load of a shared machine. 30 x 50 and 2 x 200 (variables x fine bins), one thread.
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

echo '| variables x fine bins | plain DP instructions | MORVEN instructions | ratio |'
echo '|---|---|---|---|'
status=0
for size in "30 50" "2 200"; do
    set -- $size
    dp=$(count dp "$1" "$2" "$work/dp.bins")
    mv=$(count morven "$1" "$2" 1 "$work/mv.bins")
    "$bin" compare "$work/dp.bins" "$work/mv.bins" >"$work/check" || { cat "$work/check"; status=1; }
    awk -v n="$1 x $2" -v dp="$dp" -v mv="$mv" 'BEGIN { printf "| %s | %.1f M | %.1f M | %.2f |\n", n, dp / 1e6, mv / 1e6, mv / dp }'
done
exit $status
