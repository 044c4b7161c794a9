#!/usr/bin/env bash
# MORVEN against the plain dynamic programme (plain_dp.cpp) on the same variables: 100 x 50,
# 1,000 x 50 and 100 x 200 (variables x fine bins). Each run is repeated; the table gives the
# median seconds of the binning (the variables are made before the clock starts), the ratio to
# the dynamic programme, the median CPU seconds of the whole process, and its peak memory
# (maximum resident set). Every MORVEN run's bins are checked against the programme's: the same
# status, trend decision and loss for every variable, and the same bins unless two tie.
#
# Usage: bench/binning/compare.sh [BUILD_DIR [REPEATS [THREADS]]]   (build, 5, 8)
# With PIN_CPU=N in the environment the programme and the one-thread runs keep to processor N
# (taskset), which steadies them on a shared machine.
set -euo pipefail
build=${1:-build}
reps=${2:-5}
threads=${3:-8}
pin=()
[ -n "${PIN_CPU:-}" ] && pin=(taskset -c "$PIN_CPU")
bin="$build/bin/morven_vs_dp"
[ -x "$bin" ] || { echo "no $bin: build the target morven_vs_dp first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# run NAME PINNED ARGS...: REPEATS runs (PINNED 1: on the PIN_CPU processor); their seconds, CPU
# seconds and peak KiB into $work/NAME.*
run() {
    local name=$1 pinned=$2
    shift 2
    local how=()
    [ "$pinned" = 1 ] && how=("${pin[@]}")
    : >"$work/$name.s"
    : >"$work/$name.cpu"
    : >"$work/$name.kb"
    for _ in $(seq "$reps"); do
        /usr/bin/time -f "%U %S %M" -o "$work/time" ${how[@]+"${how[@]}"} "$bin" "$@" >"$work/out" 2>/dev/null
        tail -n 1 "$work/out" >>"$work/$name.s"
        awk '{print $1 + $2}' "$work/time" >>"$work/$name.cpu"
        awk '{print $3}' "$work/time" >>"$work/$name.kb"
    done
}

printf '| variables x fine bins | plain DP s | MORVEN 1 thread s | ratio | MORVEN %d threads s | ratio | CPU s DP / 1 / %d | peak MiB DP / 1 / %d |\n' \
    "$threads" "$threads" "$threads"
echo '|---|---|---|---|---|---|---|---|'
: >"$work/checks"
status=0
for size in "100 50" "1000 50" "100 200"; do
    set -- $size
    run dp 1 dp "$1" "$2" "$work/dp.bins"
    run one 1 morven "$1" "$2" 1 "$work/one.bins"
    run many 0 morven "$1" "$2" "$threads" "$work/many.bins"
    for m in one many; do
        label="$1 x $2, $([ $m = one ] && echo 1 || echo "$threads") thread(s)"
        if ! "$bin" compare "$work/dp.bins" "$work/$m.bins" | sed "s/^/$label: /" >>"$work/checks"; then status=1; fi
    done
    dp=$(median <"$work/dp.s")
    one=$(median <"$work/one.s")
    many=$(median <"$work/many.s")
    cpu="$(median <"$work/dp.cpu") / $(median <"$work/one.cpu") / $(median <"$work/many.cpu")"
    mem=$(for m in dp one many; do median <"$work/$m.kb"; done | awk '{printf "%s%.1f", (NR > 1 ? " / " : ""), $1 / 1024}')
    awk -v n="$1 x $2" -v dp="$dp" -v one="$one" -v many="$many" -v cpu="$cpu" -v mem="$mem" 'BEGIN {
        printf "| %s | %.3f | %.3f | %.2f | %.3f | %.2f | %s | %s |\n", n, dp, one, one / dp, many, many / dp, cpu, mem }'
done
echo
cat "$work/checks"
exit $status
