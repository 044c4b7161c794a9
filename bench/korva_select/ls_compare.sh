#!/bin/sh
# KORVA's least-squares forward selection over many candidate inputs against a forward path
# written in numpy (np_forward.py ls: every candidate's F test of the extra sum of squares from
# one matrix product a step, the model solved by its normal equations; the same entry rule: the
# smallest p-value enters while below SLENTRY=), on one thread and on eight: KORVA by OPTIONS
# CPUCOUNT=, numpy by the BLAS library's threads (OPENBLAS_NUM_THREADS).
# Usage: bench/korva_select/ls_compare.sh [BUILD_DIR] [N] [P] [K] [SLENTRY]   (default 3,000 rows
# x 2,000 inputs, the first K=20 with an effect, SLENTRY=0.05)
# Before any timing the paths are checked: the inputs entered, in their order, must be the same
# (KORVA's from the notes "Effect ... is entered." of its listing); else the script stops with
# FAILED. Then, each the median of three runs: whole process against whole process (zav running
# the step on the data set, its listing thrown away, against python loading the same numbers
# from an .npz file and running the path), and fit against fit (KORVA's step time in its
# ScalableTiming table, PERFORMANCE DETAILS, less its training read, against the path's own
# timing). The load is printed before and after: elapsed times are comparable only on an idle
# machine. Data and programs live in a temporary directory (mode 0700) removed at the end.
set -e
build=${1:-build}
n=${2:-3000}
p=${3:-2000}
k=${4:-20}
slentry=${5:-0.05}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavlssel
Rscript "$here/make_data_ls.R" "$dir/d.csv" "$n" "$p" "$k"
vars=$(head -1 "$dir/d.csv" | cut -d, -f2- | tr ',' ' ')
/usr/bin/python3 "$here/../lib/csv_npz.py" "$dir/d.csv" "$dir/d.npz"
cat > "$dir/load.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
PROG
"$build/bin/zav" run "$dir/load.zav" > /dev/null 2>&1
# prog T: the selection step on T threads.
prog() {
    cat > "$dir/sel.zav" <<PROG
libname b '$dir';
options cpucount=$1;
proc korva data=b.d; model y = $vars / selection=forward slentry=$slentry; performance details; run;
PROG
}
prog 1
"$build/bin/zav" run "$dir/sel.zav" > "$dir/list.txt" 2> "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
sed -n 's/.*Effect \([^ ]*\) is entered\..*/\1/p' "$dir/list.txt" > "$dir/ours.txt"
/usr/bin/python3 "$here/np_forward.py" ls "$dir/d.npz" "$slentry" "$dir/np.txt" > /dev/null
if ! cmp -s "$dir/ours.txt" "$dir/np.txt"; then
    echo "FAILED: the inputs entered differ (KORVA left, numpy right):" >&2
    diff "$dir/ours.txt" "$dir/np.txt" | head -20 >&2
    exit 1
fi
entered=$(wc -l < "$dir/ours.txt")
echo "the same $entered inputs entered in the same order by KORVA and numpy"
for t in 1 8; do
    prog $t
    ours=$(zav_median3_part "$zav_korva_fit" "$dir/list.txt" "$dir/log.txt" "$build/bin/zav" run "$dir/sel.zav")
    grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    theirs=$(OPENBLAS_NUM_THREADS=$t OMP_NUM_THREADS=$t zav_median3_part '$1 == "FIT" { print $2 }' "$dir/np.out" "$dir/np.log" \
        /usr/bin/python3 "$here/np_forward.py" ls "$dir/d.npz" "$slentry")
    grep -q "^FIT" "$dir/np.out" || { cat "$dir/np.log" >&2; exit 1; }
    awk -v t=$t -v a="$ours" -v b="$theirs" -v n="$n" -v p="$p" -v e="$entered" 'BEGIN {
        split(a, A, ","); split(b, B, ",")
        printf "%d x %d least-squares forward path (%d entered), %d thread(s), medians of 3, whole process (processor) / fit, seconds:\n", n, p, e, t
        printf "  KORVA %.3f (%.3f) / %.3f; numpy path %.3f (%.3f) / %.3f; ratio whole process %.3f, fit %.3f\n",
               A[1], A[2], A[3], B[1], B[2], B[3], A[1] / B[1], A[3] / B[3] }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
