#!/bin/sh
# KORVA's least-squares step against numpy's normal equations (X'X and X'y by the BLAS library,
# then solve) on the same n x p data (y = 1 + 0.2 (x1 + ... + xp) + noise), on one thread and on
# eight: KORVA by OPTIONS CPUCOUNT=, numpy by the BLAS library's threads (OPENBLAS_NUM_THREADS).
# Usage: bench/korva_ls/compare.sh [BUILD_DIR] [N] [P]   (default 1000000 x 50)
# Before any timing the estimates are checked: KORVA's (OUTEST=) against numpy's, at most 1e-8
# apart relative to the largest estimate, or the script stops with FAILED. Then, each the median
# of three runs: whole process against whole process (zav running the step on the data set,
# with and without its TIRNCAT= catalog, against python loading the same numbers from an .npz
# file, solving and writing its estimates), and step against products (the rows of KORVA's
# ScalableTiming table, PERFORMANCE DETAILS, summed: the training read, which forms the
# crossproducts as it reads, the sweep and the rest; against numpy's own timing of X'X, X'y and
# the solve on data already in memory). The step's read cannot be told from its products, so
# the second ratio is of the step's work against the peer's arithmetic alone: above 1 by the
# read. The load is printed before and after: elapsed times are comparable only on an idle
# machine. Data and programs live in a temporary directory (mode 0700) removed at the end.
# Until 2026-12-18 the second ratio was the step less its training read against numpy's products:
# the crossproducts are formed in that read, so the "fit" left was the sweep alone (0.001 s).
# Measured 2026-12-18 on a shared machine (load 28 to 34 on 8 processors: elapsed times are not
# comparable, processor times are), 300,000 x 30: without a catalog the step no longer reads the
# data twice on a model without class inputs; whole process, processor seconds, one thread 0.290
# without TIRNCAT= against 0.260 with it (1.12), eight threads 0.340 against 0.310 (1.10); five
# runs of each in turn at one thread 0.43 to 0.51 s against 0.43 to 0.58 s. Before, 0.18 to 0.20 s
# against 0.12 to 0.14 s elapsed on an idle machine. The aim (at most 1.1 times the run with a
# catalog, elapsed) is to be checked on an idle machine.
set -e
build=${1:-build}
n=${2:-1000000}
p=${3:-50}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvals
Rscript "$here/../korva_select/make_data_ls.R" "$dir/d.csv" "$n" "$p" "$p"
vars=$(head -1 "$dir/d.csv" | cut -d, -f2- | tr ',' ' ')
/usr/bin/python3 "$here/../lib/csv_npz.py" "$dir/d.csv" "$dir/d.npz"
cat > "$dir/est.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
proc korva data=b.d noprint outest=c.est; model y = $vars; run;
PROG
"$build/bin/zav" run "$dir/est.zav" > "$dir/est.log" 2>&1 || { cat "$dir/est.log" >&2; exit 1; }
/usr/bin/python3 "$here/../scoring/estimates.py" "$dir/est.csv" "$dir/ours.txt" $vars
/usr/bin/python3 "$here/np_normal.py" "$dir/d.npz" "$dir/np.txt" > /dev/null
/usr/bin/python3 "$here/../lib/close.py" "$dir/ours.txt" "$dir/np.txt" 1e-8 "KORVA's estimates against numpy's"
cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
proc tirn data=b.d catalog=b.cat; var y $vars; target y; run;
PROG
"$build/bin/zav" run "$dir/tirn.zav" > "$dir/tirn.log" 2>&1 || { cat "$dir/tirn.log" >&2; exit 1; }
for t in 1 8; do
    cat > "$dir/fit.zav" <<PROG
libname b '$dir';
options cpucount=$t;
proc korva data=b.d noprint; model y = $vars; performance details; run;
PROG
    sed 's/data=b.d /data=b.d tirncat=b.cat /' "$dir/fit.zav" > "$dir/fitcat.zav"
    ours=$(zav_korva_median "$dir/fit.zav" "$zav_korva_step")
    cat=$(zav_korva_median "$dir/fitcat.zav" "$zav_korva_step")
    theirs=$(OPENBLAS_NUM_THREADS=$t OMP_NUM_THREADS=$t zav_median3_part '$1 == "FIT" { print $2 }' "$dir/np.out" "$dir/np.log" \
        /usr/bin/python3 "$here/np_normal.py" "$dir/d.npz" "$dir/np.txt")
    grep -q "^FIT" "$dir/np.out" || { cat "$dir/np.log" >&2; exit 1; }
    awk -v t=$t -v a="$ours" -v c="$cat" -v b="$theirs" -v n="$n" -v p="$p" 'BEGIN {
        split(a, A, ","); split(c, C, ","); split(b, B, ",")
        printf "%d x %d least squares, %d thread(s), medians of 3, whole process (processor) / step or products, seconds:\n", n, p, t
        printf "  KORVA %.3f (%.3f) / %.3f, with TIRNCAT= %.3f (%.3f) / %.3f; numpy normal equations %.3f (%.3f) / %.3f\n",
               A[1], A[2], A[3], C[1], C[2], C[3], B[1], B[2], B[3]
        printf "  ratio whole process %.3f, step to products %.3f; without the catalog to with it: whole process %.3f, step %.3f\n",
               A[1] / B[1], A[3] / B[3], A[1] / C[1], A[3] / C[3] }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
