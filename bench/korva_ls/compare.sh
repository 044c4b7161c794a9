#!/bin/sh
# KORVA's least-squares step against R on the same 1,000,000 x 50 data: on one thread against
# lm.fit (QR), and on one and eight threads against the normal equations (crossprod and solve,
# what numpy's X.T @ X does, the BLAS library on as many threads).
# Usage: bench/korva_ls/compare.sh [BUILD_DIR]   (prints the medians, elapsed and processor time)
set -e
build=${1:-build}
here=$(dirname "$0")
raw=$(mktemp /tmp/zavkorvarawXXXXXX)   # mktemp makes it mode 0600
trap 'rm -f "$raw" "$raw.out" "$raw.r"' EXIT
export OMP_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
OPENBLAS_NUM_THREADS=1 ZAV_KORVA_BENCH_RAW="$raw" "$build/bin/korva_ls_bench" --benchmark_report_aggregates_only=true | tee "$raw.out"
ours1=$(awk '/BM_KorvaLeastSquares\/1\/.*_median/ {print $2}' "$raw.out")
ours8=$(awk '/BM_KorvaLeastSquares\/8\/.*_median/ {print $2}' "$raw.out")
OPENBLAS_NUM_THREADS=1 Rscript "$here/lm_fit.R" "$raw" 3 | tee "$raw.r"
theirs=$(awk '/^R_MEDIAN/ {print $2}' "$raw.r")
ne1=$(awk '/^R_NORMAL_MEDIAN/ {print $2}' "$raw.r")
OPENBLAS_NUM_THREADS=8 Rscript "$here/lm_fit.R" "$raw" 3 normal | tee "$raw.r"
ne8=$(awk '/^R_NORMAL_MEDIAN/ {print $2}' "$raw.r")
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$ours1" -v b="$theirs" 'BEGIN { printf "KORVA step %.3f s, R lm.fit %.3f s: ratio %.3f\n", a / 1000, b, a / 1000 / b }'
awk -v a="$ours1" -v b="$ne1" 'BEGIN { printf "1 thread:  KORVA step %.3f s, normal equations %.3f s: ratio %.3f\n", a / 1000, b, a / 1000 / b }'
awk -v a="$ours8" -v b="$ne8" 'BEGIN { printf "8 threads: KORVA step %.3f s, normal equations %.3f s: ratio %.3f\n", a / 1000, b, a / 1000 / b }'
