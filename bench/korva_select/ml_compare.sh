#!/bin/sh
# KORVA's binary-logit forward selection over many candidate inputs against a score-test path
# written in numpy (np_forward.py logit: every candidate's score chi-square from one matrix product a
# step, a Newton refit of the model; the same entry rule: the largest chi-square enters while
# its p-value is below SLENTRY=), on one thread and on eight: KORVA by OPTIONS CPUCOUNT=, numpy
# by the BLAS library's threads (OPENBLAS_NUM_THREADS).
# Usage: bench/korva_select/ml_compare.sh [BUILD_DIR] [N] [P] [K] [SLENTRY]   (default 3,000
# rows x 2,000 inputs, the first K=20 with an effect, SLENTRY=0.05; many rows and few inputs:
# bench/korva_select/ml_compare.sh build 100000 50 10)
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
zav_bench_start zavmlsel
zav_bench_data "" "$here/make_data.R" "$n" "$p" "$k"
/usr/bin/python3 "$here/../lib/csv_npz.py" "$dir/d.csv" "$dir/d.npz"
# prog T: the selection step on T threads.
prog() {
    cat > "$dir/sel.zav" <<PROG
libname b '$dir';
options cpucount=$1;
proc korva data=b.d tirncat=b.cat; class y; model y = $vars / selection=forward slentry=$slentry; performance details; run;
PROG
}
. "$here/forward_compare.sh"
forward_compare logit logit "numpy score path"
