#!/bin/sh
# Scoring in the DATA step against numpy: a binary logit of P standard normal inputs fitted once
# by PROC KORVA on N observations (default 1,000,000 x 50), its CODE statement's scoring code run
# by `data out; set in; %include code; run;` over the inputs, and numpy scoring the same rows
# from the same estimates (OUTEST=), each timed as a whole process, median of three runs.
# The DATA step runs twice: keeping the probabilities only (KEEP=) and keeping every variable;
# numpy writes the probabilities, then the inputs and the probabilities. The DATA step is timed
# by blocks of rows (the default) and one observation at a time (DSBLOCKROWS=1). The check at
# the end compares the probabilities with numpy's (relative 1e-12) and the data set written by
# blocks with the one written one observation at a time, byte for byte.
# Usage: bench/scoring/compare.sh [BUILD_DIR] [N] [P]
# Elapsed times are only comparable on an idle machine: the load is printed before and after,
# and the processor times (user + system) beside them.
# Measured 2026-12-16 on the shared machine (load 26 to 31 on 8 processors, elapsed times not
# comparable), 1,000,000 x 50, medians of 3, processor seconds: probabilities only, by blocks of
# 1024 rows 1.30, one observation at a time 4.88, numpy 0.71 (1.83 x numpy); every variable 2.86,
# 5.95 and 3.42 (0.84 x numpy). perf record of the step by blocks (probabilities only): the
# expressions over blocks and the instructions' passing of rows 40%, the checksum of each block of
# the input on its first read 20%, SET's values into the block 7% with blocks of 128 rows (25% with
# 256, whose values no longer stay in the first-level cache); hence blocks of 128 rows.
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
# ours NAME OUTPUT [OPTIONS]: the median elapsed and processor times of the scoring step.
ours() {
    cat > "$dir/$1.zav" <<PROG
libname b '$dir';
$3
data b.$2; set b.in; %include '$dir/code.zav'; run;
PROG
    t=$(zav_median3 /dev/null "$dir/$1.log" "$build/bin/zav" run "$dir/$1.zav")
    grep -q "completion code 0" "$dir/$1.log" || { cat "$dir/$1.log" >&2; exit 1; }
    echo "$t"
}
keep=$(ours keep "out(keep=P_ye P_yn)")
all=$(ours all outall)
keeprow=$(ours keeprow "outrow(keep=P_ye P_yn)" "options dsblockrows=1;")
allrow=$(ours allrow outallrow "options dsblockrows=1;")
npkeep=$(zav_median3 /dev/null "$dir/np.log" /usr/bin/python3 "$here/np_score.py" "$dir/in.zds" "$dir/est.txt" "$dir/np_keep.npy")
npall=$(zav_median3 /dev/null "$dir/np.log" /usr/bin/python3 "$here/np_score.py" "$dir/in.zds" "$dir/est.txt" "$dir/np_all.npy" all)
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
/usr/bin/python3 "$here/check.py" "$dir/out.zds" "$dir/np_keep.npy" "$dir/outrow.zds" || status=1
/usr/bin/python3 "$here/check.py" "$dir/outall.zds" "$dir/np_all.npy" "$dir/outallrow.zds" || status=1
awk -v n="$n" -v p="$p" -v k="$keep" -v a="$all" -v kr="$keeprow" -v ar="$allrow" -v nk="$npkeep" -v na="$npall" 'BEGIN {
    split(k, K, ","); split(a, A, ","); split(kr, KR, ","); split(ar, AR, ","); split(nk, NK, ","); split(na, NA, ",")
    printf "%d x %d, medians of 3 (elapsed s / processor s):\n", n, p
    printf "  probabilities only: DATA step by blocks %.3f / %.3f, one observation at a time %.3f / %.3f, numpy %.3f / %.3f\n", K[1], K[2], KR[1], KR[2], NK[1], NK[2]
    printf "  every variable:     DATA step by blocks %.3f / %.3f, one observation at a time %.3f / %.3f, numpy %.3f / %.3f\n", A[1], A[2], AR[1], AR[2], NA[1], NA[2]
    printf "  ratio to numpy, elapsed (processor): by blocks %.2f (%.2f) and %.2f (%.2f); one at a time %.2f (%.2f) and %.2f (%.2f)\n", K[1] / NK[1], K[2] / NK[2], A[1] / NA[1], A[2] / NA[2], KR[1] / NK[1], KR[2] / NK[2], AR[1] / NA[1], AR[2] / NA[2] }'
exit $status
