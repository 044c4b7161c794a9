#!/bin/sh
# KORVA's least-squares step against R's lm.fit on the same 1,000,000 x 50 data, one thread each.
# Usage: bench/korva_ls/compare.sh [BUILD_DIR]   (prints both medians and their ratio)
set -e
build=${1:-build}
here=$(dirname "$0")
raw=$(mktemp /tmp/zavkorvarawXXXXXX)   # mktemp makes it mode 0600
trap 'rm -f "$raw"' EXIT
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
ZAV_KORVA_BENCH_RAW="$raw" "$build/bin/korva_ls_bench" --benchmark_report_aggregates_only=true | tee "$raw.out"
ours=$(awk '/BM_KorvaLeastSquares.*_median/ {print $2}' "$raw.out")
rm -f "$raw.out"
Rscript "$here/lm_fit.R" "$raw" 3 | tee "$raw.r"
theirs=$(awk '/^R_MEDIAN/ {print $2}' "$raw.r")
rm -f "$raw.r"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "KORVA step %.3f s, R lm.fit %.3f s: ratio %.3f\n", a / 1000, b, a / 1000 / b }'
