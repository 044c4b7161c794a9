#!/bin/sh
# Scoring in the DATA step against numpy, each as the user runs it, one thread each: a binary
# logit of P standard normal inputs fitted once by PROC KORVA on N observations (default
# 1,000,000 x 50), its CODE statement's scoring code run by `data out; set in; %include code;
# run;` over the inputs as a whole zav process (the data set written durably: fsync), against a
# python process that reads the same inputs (the data set's file), scores them with the same
# estimates (OUTEST=), writes the same columns (.npy) and syncs that file to disk (np_score.py).
# Each is the median of three runs. The DATA step runs twice: keeping the probabilities only
# (KEEP=) and keeping every variable; numpy writes the probabilities, then the inputs and the
# probabilities. The DATA step is also timed one observation at a time (DSBLOCKROWS=1) to show
# what its blocks of rows (the default) gain. The checks compare the probabilities with numpy's
# (relative 1e-12) and the data set written by blocks with the one written one observation at a
# time, byte for byte, before any timing; the script stops when one fails.
# Usage: bench/scoring/compare.sh [BUILD_DIR] [N] [P]
# Elapsed times are only comparable on an idle machine: the load is printed before and after,
# and the processor times (user + system) beside them.
# perf record of the step by blocks (probabilities only, 1,000,000 x 50, 2026-12-16, load 26 to
# 31 on 8 processors): the expressions over blocks and the instructions' passing of rows 40%, the
# checksum of each block of the input on its first read 20%, SET's values into the block 7% with
# blocks of 128 rows (25% with 256, whose values no longer stay in the first-level cache); hence
# blocks of 128 rows. The checksum's 20% was the first touch of the mapped input's pages (reading
# 400 MB by read calls into one reused buffer costs 0.05 s, their first touch in the map 0.25 s):
# SET now reads its blocks so and checks them in that copy.
# 2026-12-17, after (SET's blocks by read calls, arithmetic without per-value checks where no
# value is missing, MISSING(v) counted from the column, plans for SET's and the output's
# values), perf record of the same step (load 5 to 10): SET's values into the block 14%, copies
# of blocks of values 11%, the passing of rows 8%, the coefficient-times-input pass 7%, the
# read calls' copy 7%, the other expressions 7%, the MISSING checks 6%. callgrind, 100,000 x 50,
# probabilities only: 4,079 instructions per observation (the whole process), 7,506 before.
# Figures (medians of 3 whole processes, elapsed s / processor s; one thread each):
#   2026-12-17, before, on an idle machine (load < 2): probabilities only 0.654 / 0.610 against
#     numpy 0.268 / 0.230 (ratio 2.44); every variable 1.376 / 0.850 against 0.872 / 0.470 (1.58).
#   2026-12-17, after, this script, load 5.9 before and 12.2 after: probabilities only
#     0.512 / 0.420 against numpy 0.522 / 0.430 (0.98); every variable 1.588 / 0.900 against
#     1.849 / 1.190 (0.86). One observation at a time 3.032 / 2.980 and 4.563 / 4.090.
#   2026-12-17, before and after side by side (5 rounds, each running the earlier build, this one
#     and numpy in turn, medians; load 7.2 before, 5.6 after): probabilities only 1.53 / 1.49
#     before, 0.52 / 0.50 after, numpy 0.95 / 0.88; every variable 2.76 / 2.43 before, 1.66 /
#     1.32 after, numpy 1.73 / 1.34.
#   Under load numpy's start (its import alone is 0.2 to 0.3 s) slows more than the DATA step,
#   so the ratios above flatter the DATA step: compare on an idle machine.
# Measured 2026-12-17 on an idle machine (load 1.6 after), this script: probabilities only
# 0.379 / 0.350 against numpy 0.309 / 0.230 (1.23 elapsed, 1.52 processor); every variable
# 1.039 / 0.620 against 0.765 / 0.410 (1.36, 1.51).
# 2026-12-18, after (a run of copies and products summed into one variable, the linear
# predictor, in one pass per product with its values written once at its end; the MISSING
# checks and the products two rows at a time; SET's numbers side by side in the record copied as
# runs; text assignments from array elements with their subscripts over the block at once, other
# text assignments without the general dispatch; the written rows straight from the block's
# columns into a block of each output's records, appended at once): callgrind, 100,000 x 50,
# the whole process, instructions per observation: probabilities only 4,086 before, 2,111
# after; every variable 6,182 before, 2,966 after. perf record of the step (probabilities only,
# 1,000,000 x 50, load 3.5): the read calls' copy 13% (kernel), SET's values into the block 11%,
# the passing of rows 9%, copies 9% (most the appends of the output's records), the other
# expressions 6%, the output's writes 6% (kernel), the MISSING checks 5%, the products 3%.
# Side by side (5 rounds, each running the earlier build, this one and numpy in turn, medians,
# elapsed s / processor s; load 3.8 before, 3.3 after): probabilities only 0.62 / 0.52 before,
# 0.34 / 0.32 after, numpy 0.53 / 0.50; every variable 1.38 / 1.04 before, 0.83 / 0.46 after,
# numpy 1.28 / 0.90. This script (load 3.8 before, 4.4 after): probabilities only 0.317 / 0.270
# against numpy 0.311 / 0.260 (1.02 elapsed, 1.04 processor); every variable 1.131 / 0.630
# against 1.537 / 1.180 (0.74, 0.53); one observation at a time 3.400 / 3.340 and 5.640 / 5.300.
# Idle machine (2026-12-18 08:23, load 1.7 before and 1.1 after), this script, 1,000,000 x 50:
# probabilities only 0.304 / 0.260 against numpy 0.337 / 0.280 (0.90 elapsed, 0.93 processor);
# every variable 0.844 / 0.410 against 0.815 / 0.400 (1.04, 1.02); one observation at a time
# 3.082 / 3.050 and 4.319 / 3.930. Both shapes within the aim of 1.5.
set -e
build=${1:-build}
n=${2:-1000000}
p=${3:-50}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
zav_bench_start zavscoring
zav_bench_data "" "$here/../korva_ml/make_data.R" "$n" "$p"
cat > "$dir/fit.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.in; set b.d(drop=y); run;
proc korva data=b.d tirncat=b.cat noprint outest=c.est; class y; model y = $vars; code file='$dir/code.zav'; run;
PROG
"$build/bin/zav" run "$dir/fit.zav" > "$dir/fit.log" 2>&1 || { cat "$dir/fit.log" >&2; exit 1; }
/usr/bin/python3 "$here/estimates.py" "$dir/est.csv" "$dir/est.txt" $vars
# prog NAME OUTPUT [OPTIONS]: the scoring step writing OUTPUT, as the program NAME.zav, run once.
prog() {
    cat > "$dir/$1.zav" <<PROG
libname b '$dir';
$3
data b.$2; set b.in; %include '$dir/code.zav'; run;
PROG
    "$build/bin/zav" run "$dir/$1.zav" > /dev/null 2> "$dir/$1.log" || { cat "$dir/$1.log" >&2; exit 1; }
}
# ours NAME: the median elapsed and processor times of the program NAME.zav.
ours() {
    t=$(zav_median3 /dev/null "$dir/$1.log" "$build/bin/zav" run "$dir/$1.zav")
    grep -q "completion code 0" "$dir/$1.log" || { cat "$dir/$1.log" >&2; exit 1; }
    echo "$t"
}
# numpy [all]: the numpy peer's command line.
numpy() {
    echo /usr/bin/python3 "$here/np_score.py" "$dir/in.zds" "$dir/est.txt" "$dir/np_${1:-keep}.npy" $1
}
# The results, checked before any timing.
prog keep "out(keep=P_ye P_yn)"
prog all outall
prog keeprow "outrow(keep=P_ye P_yn)" "options dsblockrows=1;"
prog allrow outallrow "options dsblockrows=1;"
$(numpy)
$(numpy all)
/usr/bin/python3 "$here/check.py" "$dir/out.zds" "$dir/np_keep.npy" "$dir/outrow.zds"
/usr/bin/python3 "$here/check.py" "$dir/outall.zds" "$dir/np_all.npy" "$dir/outallrow.zds"
keep=$(ours keep)
all=$(ours all)
keeprow=$(ours keeprow)
allrow=$(ours allrow)
npkeep=$(zav_median3 /dev/null "$dir/np.log" $(numpy))
npall=$(zav_median3 /dev/null "$dir/np.log" $(numpy all))
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v n="$n" -v p="$p" -v k="$keep" -v a="$all" -v kr="$keeprow" -v ar="$allrow" -v nk="$npkeep" -v na="$npall" 'BEGIN {
    split(k, K, ","); split(a, A, ","); split(kr, KR, ","); split(ar, AR, ","); split(nk, NK, ","); split(na, NA, ",")
    printf "%d x %d, one thread, medians of 3 whole processes (elapsed s / processor s):\n", n, p
    printf "  probabilities only: DATA step %.3f / %.3f (one observation at a time %.3f / %.3f), numpy %.3f / %.3f\n", K[1], K[2], KR[1], KR[2], NK[1], NK[2]
    printf "  every variable:     DATA step %.3f / %.3f (one observation at a time %.3f / %.3f), numpy %.3f / %.3f\n", A[1], A[2], AR[1], AR[2], NA[1], NA[2]
    printf "  ratio to numpy, elapsed (processor): probabilities only %.2f (%.2f), every variable %.2f (%.2f)\n", K[1] / NK[1], K[2] / NK[2], A[1] / NA[1], A[2] / NA[2] }'
