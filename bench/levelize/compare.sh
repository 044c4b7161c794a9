#!/bin/sh
# The levelization of 10,000,000 x 10 class variables (ZAV_LEVELIZE_ROWS to change the rows) on
# the calling thread and on 1, 2, 4 and 8 threads, against pandas value_counts per variable on the
# same data. Timings are only comparable on an idle machine: the load is printed before and after.
# On a loaded machine the processor times are printed too: pandas' against the calling thread's
# and against all our threads' together (which 8 threads can at best divide by 8).
# Usage: bench/levelize/compare.sh [BUILD_DIR]   (prints the medians and the ratios)
set -e
build=${1:-build}
here=$(dirname "$0")
rows=${ZAV_LEVELIZE_ROWS:-10000000}
raw=$(mktemp /tmp/zavlevelrawXXXXXX)   # mktemp makes it mode 0600
trap 'rm -f "$raw" "$raw.out" "$raw.py"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
ZAV_LEVELIZE_ROWS=$rows ZAV_LEVELIZE_BENCH_RAW="$raw" "$build/bin/levelize_bench" \
    --benchmark_report_aggregates_only=true | tee "$raw.out"
# The median elapsed milliseconds of a thread count (0: the calling thread), field $2; its
# calling thread's CPU milliseconds, field $4; all threads' CPU seconds, the all_cpu_s counter.
med() { awk -v t="$1" -v f="$2" '$0 ~ "BM_Levelize/" t "/.*_median" {print $f}' "$raw.out"; }
allcpu() { awk -v t="$1" '$0 ~ "BM_Levelize/" t "/.*_median" {for (i = 1; i <= NF; ++i) if ($i ~ /^all_cpu_s=/) {sub("all_cpu_s=", "", $i); print $i}}' "$raw.out"; }
zero=$(med 0 2); one=$(med 1 2); eight=$(med 8 2)
reader=$(med 8 4)
cpu0=$(allcpu 0); cpu1=$(allcpu 1); cpu8=$(allcpu 8)
/usr/bin/python3 "$here/value_counts.py" "$raw" "$rows" 3 | tee "$raw.py"
pandas=$(awk '/^PANDAS_MEDIAN/ {print $2}' "$raw.py")
pcpu=$(awk '/^PANDAS_CPU_MEDIAN/ {print $2}' "$raw.py")
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v z="$zero" -v a="$one" -v b="$eight" -v r="$reader" -v c0="$cpu0" -v c1="$cpu1" -v c8="$cpu8" -v p="$pandas" -v pc="$pcpu" 'BEGIN {
    printf "elapsed: levelize calling thread %.3f s, 1 thread %.3f s, 8 threads %.3f s (the calling thread busy %.3f s), pandas %.3f s\n", z / 1000, a / 1000, b / 1000, r / 1000, p
    printf "pandas / ours: %.2f on the calling thread, %.2f on 1 thread, %.2f on 8 threads\n", p / (z / 1000), p / (a / 1000), p / (b / 1000)
    printf "processor time: calling thread %.3f s, 1 thread %.3f s, 8 threads together %.3f s, pandas %.3f s\n", c0, c1, c8, pc
    printf "pandas / ours in processor time: %.2f calling thread, %.2f 1 thread, %.2f 8 threads together (x 8 at best on an idle machine: %.2f)\n", pc / c0, pc / c1, pc / c8, 8 * pc / c8 }'
