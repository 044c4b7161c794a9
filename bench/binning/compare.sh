#!/usr/bin/env bash
# MORVEN against two dynamic programmes on the same variables: 100 x 50, 1,000 x 50 and 100 x 200
# (variables x fine bins). The plain programme (plain_dp.cpp) looks at every bin before a bin;
# the fast one (fast_dp.cpp), the peer, finds the same bins by prefix and suffix minima of the
# bins before sorted by weight of evidence. MORVEN on one thread is set against the fast
# programme, MORVEN on THREADS threads against THREADS processes of the fast programme, each
# binning its share of the variables (their time: from the first one's start of binning to the
# last one's end). Both programmes are this project's own, written for this comparison (no
# general library bins under these constraints): the peer is a fast programme of the same
# optimum, not an outside product, and the ratio says how MORVEN stands against the best we
# could write for the same rules.
#
# Each run is repeated; the table gives the median seconds of the binning (the variables are
# made before the clock starts), the ratios to the fast programme, the median CPU seconds of the
# whole process (of the THREADS processes together) and its peak memory (maximum resident set;
# of the THREADS processes, the sum). Every run's bins are checked: the fast programme's, alone
# and in THREADS parts, must be the plain programme's byte for byte; MORVEN's must have the
# plain programme's status, trend decision and loss for every variable, and the same bins
# unless two tie.
#
# Usage: bench/binning/compare.sh [BUILD_DIR [REPEATS [THREADS]]]   (build, 5, 8)
# With PIN_CPU=N in the environment the programmes' one-process runs and MORVEN's one-thread runs
# keep to processor N (taskset), which steadies them on a shared machine. With SIZES="100x200" (a
# list of VARSxFINEBINS) only those sizes are run.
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

# parts VARS FINEBINS OUT: REPEATS runs of THREADS fast-programme processes at once, each on its
# share; the span of their binning, their CPU seconds and peak KiB (summed) into $work/parts.*,
# and their bins, in variable order, into OUT.
parts() {
    : >"$work/parts.s"
    : >"$work/parts.cpu"
    : >"$work/parts.kb"
    for _ in $(seq "$reps"); do
        local pids=()
        for p in $(seq 0 $((threads - 1))); do
            /usr/bin/time -f "%U %S %M" -o "$work/time.$p" "$bin" fastdp "$1" "$2" "$work/part.$p" "$p" "$threads" \
                >"$work/out.$p" 2>/dev/null &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do wait "$pid"; done
        for p in $(seq 0 $((threads - 1))); do head -n 1 "$work/out.$p"; done |
            awk 'NR == 1 || $1 < s {s = $1} NR == 1 || $2 > e {e = $2} END {printf "%.6f\n", e - s}' >>"$work/parts.s"
        cat "$work/time".* | awk '{c += $1 + $2; k += $3} END {print c}' >>"$work/parts.cpu"
        cat "$work/time".* | awk '{k += $3} END {print k}' >>"$work/parts.kb"
        for p in $(seq 0 $((threads - 1))); do cat "$work/part.$p"; done >"$3"
        rm -f "$work/time".*
    done
}

printf '| variables x fine bins | plain DP s | fast DP s | MORVEN 1 thread s | ratio | %d fast DP processes s | MORVEN %d threads s | ratio | CPU s fast DP / MORVEN 1 / DP x %d / MORVEN %d | peak MiB fast DP / MORVEN 1 / DP x %d / MORVEN %d |\n' \
    "$threads" "$threads" "$threads" "$threads" "$threads" "$threads"
echo '|---|---|---|---|---|---|---|---|---|---|'
: >"$work/checks"
status=0
# same A B: the bins files are equal byte for byte.
same() { cmp "$1" "$2" && echo "$(wc -l <"$1") variables: the same bins, byte for byte"; }
# check LABEL CMD...: a line of the checks, and status 1 when CMD fails.
check() {
    local label=$1
    shift
    if "$@" >"$work/said" 2>&1; then
        echo "$label: $(cat "$work/said")" >>"$work/checks"
    else
        echo "$label: DIFFERENT $(head -n 5 "$work/said")" >>"$work/checks"
        status=1
    fi
}
# SIZES (in the environment) limits the runs to some of the sizes, e.g. SIZES="100x200".
sizes=${SIZES:-100x50 1000x50 100x200}
for size in $sizes; do
    size=${size/x/ }
    set -- $size
    run dp 1 dp "$1" "$2" "$work/dp.bins"
    run fast 1 fastdp "$1" "$2" "$work/fast.bins"
    parts "$1" "$2" "$work/parts.bins"
    run one 1 morven "$1" "$2" 1 "$work/one.bins"
    run many 0 morven "$1" "$2" "$threads" "$work/many.bins"
    check "$1 x $2, fast DP" same "$work/dp.bins" "$work/fast.bins"
    check "$1 x $2, $threads fast DP processes" same "$work/dp.bins" "$work/parts.bins"
    check "$1 x $2, MORVEN 1 thread" "$bin" compare "$work/dp.bins" "$work/one.bins"
    check "$1 x $2, MORVEN $threads threads" "$bin" compare "$work/dp.bins" "$work/many.bins"
    dp=$(median <"$work/dp.s")
    fast=$(median <"$work/fast.s")
    prt=$(median <"$work/parts.s")
    one=$(median <"$work/one.s")
    many=$(median <"$work/many.s")
    cpu=$(for m in fast one parts many; do median <"$work/$m.cpu"; done | awk '{printf "%s%.2f", (NR > 1 ? " / " : ""), $1}')
    mem=$(for m in fast one parts many; do median <"$work/$m.kb"; done | awk '{printf "%s%.1f", (NR > 1 ? " / " : ""), $1 / 1024}')
    awk -v n="$1 x $2" -v dp="$dp" -v fast="$fast" -v one="$one" -v prt="$prt" -v many="$many" -v cpu="$cpu" -v mem="$mem" 'BEGIN {
        printf "| %s | %.3f | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %s | %s |\n", n, dp, fast, one, one / fast, prt, many, many / prt, cpu, mem }'
done
echo
sed 's/^/    /' "$work/checks"
exit $status
