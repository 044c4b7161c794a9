#!/bin/sh
# KORVA's binary logit step against scikit-learn's LogisticRegression (newton-cholesky, no
# penalty) and statsmodels' Logit (Newton) on the same n x p data, each on one thread and on
# eight: KORVA by OPTIONS CPUCOUNT=, the peers by the BLAS library's and OpenMP's threads
# (OPENBLAS_NUM_THREADS, OMP_NUM_THREADS).
# Usage: bench/korva_ml/compare.sh [BUILD_DIR] [N] [P]   (default 1000000 x 50)
# Before any timing the estimates are checked: KORVA's (OUTEST=) fitted to full precision
# (NLOPTIONS GCONV=0 ABSGCONV=1e-11) against each peer's, at most 1e-6 apart relative to the
# largest estimate, or the script stops with FAILED; the peers fit to tol=1e-8 (the exact
# estimates, within rounding of each other). The step as users run it, at its default
# convergence criteria (GCONV=1e-8, ABSGCONV=1e-5), is the one timed: its estimates are
# printed against the peers' too, within 1e-3 (6e-6 on 20,000 x 50; 2.8e-4 on 20,000 x 20,
# where the relative gradient criterion stops the fit earlier).
# Two comparisons, each the median of three runs: whole process against whole process (zav
# running the step, OUTEST= included, on the data set coded by PROC TIRN, against python loading
# the same numbers from an .npz file, fitting and writing its estimates), and fit against fit
# (KORVA's step time in its ScalableTiming table, PERFORMANCE DETAILS, less its training read,
# against the peer's own timing of its fit; a WARNING when the table's rows sum to more than the
# whole process, which they cannot honestly do). zav runs as users run it, without the
# OPENBLAS_NUM_THREADS=1 and OMP_NUM_THREADS=1 the peers' one-thread runs are given (its
# CPUCOUNT= alone decides its threads). The ratios are to the faster peer. On one thread
# the step is also timed without OUTEST= (what OUTEST= adds, in per cent of the step). KORVA is
# also timed on the plain data set (class values as formatted texts) on eight threads, whole
# process.
# The load is printed before and after: elapsed times are comparable only on an idle machine.
# Data and programs live in a temporary directory (mode 0700) removed at the end.
# Measured 2026-12-17 (load 13 to 28 on 8 processors: elapsed times not comparable), the step with
# OUTEST= on one thread: before its training statistics came from the fit's rows, 50,000 x 50
# took 929 million instructions against 498 million without OUTEST= (callgrind; the second read
# of the data set rebuilt every design row), 300,000 x 50 741 ms of processor time against 617 ms
# (medians of five, perf task-clock); after, 521 million instructions (+4.6%) and 555 ms against
# 536 ms.
# Measured 2026-12-17 on an idle machine (load 1.6 to 2.2), 300,000 x 50, the step with OUTEST=:
# one thread 0.376 s whole process (0.190 s fit) against scikit-learn's 1.655 s (0.594 s): 0.227
# (0.320); eight threads 0.140 s (0.060 s) against 1.693 s (0.550 s): 0.083 (0.109). OUTEST= added
# 5.7% to the one-thread step there (0.350 s without, 0.370 s with, medians of nine in turn); a
# run on another idle machine measured 8 to 9%. The share depends on the machine: the script
# prints its own, and that line is the figure to quote.
# Until 2026-12-18 zav ran here under the OPENBLAS_NUM_THREADS=1 and OMP_NUM_THREADS=1 set for
# the peers; zav now runs without them (its CPUCOUNT= alone decides), and zav itself keeps the
# BLAS library on one thread whatever they say, so the figures above stand.
set -e
build=${1:-build}
n=${2:-1000000}
p=${3:-50}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvaml
zav_bench_data "out=b.coded" "$here/make_data.R" "$n" "$p"
/usr/bin/python3 "$here/../lib/csv_npz.py" "$dir/d.csv" "$dir/d.npz"
# The estimates, checked before any timing: to full precision, then at the step's defaults.
for prec in full default; do
    nlo=""
    [ $prec = full ] && nlo="nloptions gconv=0 absgconv=1e-11;"
    cat > "$dir/est.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
proc korva data=b.coded tirncat=b.cat noprint outest=c.est; class y; model y = $vars; $nlo run;
PROG
    "$build/bin/zav" run "$dir/est.zav" > "$dir/est.log" 2>&1 || { cat "$dir/est.log" >&2; exit 1; }
    /usr/bin/python3 "$here/../scoring/estimates.py" "$dir/est.csv" "$dir/ours_$prec.txt" $vars
done
for peer in sk sm; do
    /usr/bin/python3 "$here/py_fit.py" "$dir/d.npz" $peer "$dir/$peer.txt" > /dev/null
    /usr/bin/python3 "$here/../lib/close.py" "$dir/ours_full.txt" "$dir/$peer.txt" 1e-6 "KORVA's estimates (full precision) against $peer's"
    /usr/bin/python3 "$here/../lib/close.py" "$dir/ours_default.txt" "$dir/$peer.txt" 1e-3 "KORVA's estimates (its defaults) against $peer's"
done
# ours T DATA [OPTIONS]: the step on T threads (OUTEST= unless OPTIONS are given, which replace
# it): median elapsed, processor and fit seconds of three runs.
ours() {
    cat > "$dir/fit.zav" <<PROG
libname b '$dir';
options cpucount=$1;
proc korva data=$2 tirncat=b.cat noprint ${3-outest=b.oe}; class y; model y = $vars; performance details; run;
PROG
    local t s
    t=$(zav_korva_median "$dir/fit.zav")
    # The step's rows summed, from the last run's listing: never more than its whole process.
    s=$(awk "$zav_korva_step" "$dir/list.txt")
    awk -v t="$t" -v s="$s" 'BEGIN { split(t, T, ","); if (s > T[1] * 1.05 + 0.02)
        printf "WARNING: the timing rows sum to %.3f s, more than the process'"'"'s %.3f s\n", s, T[1] > "/dev/stderr" }'
    echo "$t"
}
# peer NAME T: the same for the python peer NAME on T threads.
peer() {
    local t
    t=$(OPENBLAS_NUM_THREADS=$2 OMP_NUM_THREADS=$2 zav_median3_part '$1 == "FIT" { print $2 }' "$dir/peer.txt" "$dir/peer.log" \
        /usr/bin/python3 "$here/py_fit.py" "$dir/d.npz" "$1" "$dir/$1.txt")
    grep -q "^FIT" "$dir/peer.txt" || { cat "$dir/peer.log" >&2; exit 1; }
    echo "$t"
}
for t in 1 8; do
    awk -v t=$t -v k="$(ours $t b.coded)" -v sk="$(peer sk $t)" -v sm="$(peer sm $t)" -v n="$n" -v p="$p" 'BEGIN {
        split(k, K, ","); split(sk, A, ","); split(sm, B, ",")
        printf "%d x %d, %d thread(s), medians of 3, whole process (processor) / fit, seconds:\n", n, p, t
        printf "  KORVA %.3f (%.3f) / %.3f; scikit-learn newton-cholesky %.3f (%.3f) / %.3f; statsmodels Logit %.3f (%.3f) / %.3f\n",
               K[1], K[2], K[3], A[1], A[2], A[3], B[1], B[2], B[3]
        w = A[1] < B[1] ? A[1] : B[1]; f = A[3] < B[3] ? A[3] : B[3]
        printf "  ratio to the faster peer: whole process %.3f, fit %.3f\n", K[1] / w, K[3] / f }'
done
# What OUTEST= adds, one thread: nine runs of the step without it and with it, in turn (a
# difference of a few per cent needs more runs than three, and runs in turn share the load).
for est in bare with; do
    opt=""
    [ $est = with ] && opt="outest=b.oe"
    cat > "$dir/$est.zav" <<PROG
libname b '$dir';
options cpucount=1;
proc korva data=b.coded tirncat=b.cat noprint $opt; class y; model y = $vars; run;
PROG
done
for i in 1 2 3 4 5 6 7 8 9; do
    for est in bare with; do
        /usr/bin/time -f "$est %e" -a -o "$dir/outest.times" env -u OPENBLAS_NUM_THREADS -u OMP_NUM_THREADS \
            "$build/bin/zav" run "$dir/$est.zav" > /dev/null 2>&1
    done
done
awk '{ t[$1] = t[$1] " " $2 } END { print t["bare"]; print t["with"] }' "$dir/outest.times" |
    while read -r line; do echo "$line" | tr ' ' '\n' | sort -n | sed -n 5p; done | paste -sd' ' |
    awk '{ printf "1 thread, whole process, medians of 9 in turn: without OUTEST= %.3f s, with %.3f s: OUTEST= adds %.1f%%\n", $1, $2, 100 * ($2 - $1) / $1 }'
plain=$(ours 8 b.d)
awk -v a="$plain" 'BEGIN { split(a, A, ","); printf "KORVA on the plain data set (class values as texts), 8 threads: %.3f s whole process, %.3f s fit\n", A[1], A[3] }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
