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
#
# Measured (3,000 x 2,000, 184 entered; seconds, whole process (processor) / fit, medians of 3):
#   2026-12-17, before (candidates' sums per 64-row block merged per 128-row chunk, the fit's
#   columns gathered at every pass, a thread pool made per pass), load below 2:
#     1 thread  KORVA 15.20 / 14.53, numpy 10.84 / 10.15: ratio 1.40
#     8 threads KORVA 9.18 (25.2) / 8.66, numpy 6.59 / 5.82: ratio 1.39
#   2026-12-17 15:10, after the candidates' product per column block, the fit's columns packed
#   once per fit from the previous fit's copy and threads kept per fit and per step; load 6.6 to
#   12 (other builds on the eight cores):
#     1 thread  KORVA 11.01 (10.97) / 10.24, numpy 13.91 (13.80) / 12.63: ratio 0.79
#     8 threads KORVA 10.94 (19.10) / 9.96, numpy 7.27 (52.5) / 6.28: ratio 1.51
#   2026-12-17 15:37, with one pool of threads for the whole selection as well; load 15.9 to 22.8:
#     1 thread  KORVA 17.29 (16.81) / 15.97, numpy 19.40 (18.73) / 17.85: ratio 0.89
#     8 threads KORVA 11.00 (22.39) / 9.82, numpy 108.7 (416.5) / 106.1 (its library's threads
#     spin against the load): ratio 0.10, not a measure of either's threading
#   2026-12-17 15:50, the same build, single runs (zav run against np_forward.py, whole
#   process), load 5.4 falling to 4.1:
#     1 thread  KORVA 10.69 (10.68), numpy 12.55 (12.53): ratio 0.85
#     8 threads KORVA 4.68 (14.64), numpy 7.17 (52.7): ratio 0.65
#   Eight threads on a machine already running more than eight say nothing of the threading;
#   the one-thread ratio held under every load.
# Measured 2026-12-17 on an idle machine (load below 3 at the start, 3.1 at the end), 3,000 x
# 2,000, 184 entered: one thread KORVA 10.79 s (fit 10.15 s) against numpy 12.22 s (11.45 s),
# 0.883 (0.886); eight threads 4.63 s (4.12 s) against 5.73 s (5.07 s), 0.808 (0.813).
# Measured 2026-12-17 18:42 (load 4.1 at the start, 3.8 at the end), after the candidates'
# products took the step's threads from the first step (they had the model's, one thread while
# it held a few parameters), the calling thread took a share of every pass, the model's passes
# sized their sums on their own threads, names were found through a table and the threads'
# crossproducts were finished on the threads: one thread KORVA 9.46 s (fit 8.78 s) against numpy
# 10.93 s (10.27 s), 0.865 (0.855); eight threads 3.39 s (3.02 s) against 6.34 s (5.64 s), 0.535
# (0.536). Of the eight-thread step, the candidates' products (about 206 GFLOP over the 184
# steps) take 1.5 s, at about nine tenths of what this machine's BLAS reaches on one such
# product on eight threads (151 GFLOP/s; 46 on one).
# The same build, three runs on an idle machine (load below 0.2 before the first, 2.6 to 3.6
# after each) at 19:46-19:53: one thread 0.936, 0.843, 0.848; eight threads KORVA 3.22, 3.04,
# 2.89 s against numpy 6.79, 5.47, 5.94 s, ratio 0.474, 0.556, 0.486 (median 0.486): the
# peer's eight-thread time moves most between runs.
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
