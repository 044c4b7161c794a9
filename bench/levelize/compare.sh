#!/bin/sh
# The levelization of 10,000,000 x 10 class variables (ZAV_LEVELIZE_ROWS to change the rows) on
# the calling thread and on 1, 2, 4 and 8 threads, against pandas value_counts per variable on the
# same data. Timings are only comparable on an idle machine: the load is printed before and after.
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
one=$(awk '/BM_Levelize\/0.*_median/ {print $2}' "$raw.out")
eight=$(awk '/BM_Levelize\/8.*_median/ {print $2}' "$raw.out")
# The calling thread's own CPU time on 8 threads, and the CPU time of all threads together (the
# host's threads read the records in blocks; on an idle machine the wall time nears all / 8).
reader=$(awk '/BM_Levelize\/8.*_median/ {print $4}' "$raw.out")
allcpu=$(awk '/BM_Levelize\/8.*_median/ {for (i = 1; i <= NF; ++i) if ($i ~ /^all_cpu_s=/) {sub("all_cpu_s=", "", $i); print $i}}' "$raw.out")
/usr/bin/python3 "$here/value_counts.py" "$raw" "$rows" 3 | tee "$raw.py"
pandas=$(awk '/^PANDAS_MEDIAN/ {print $2}' "$raw.py")
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$one" -v b="$eight" -v r="$reader" -v c="$allcpu" -v p="$pandas" 'BEGIN {
    printf "levelize 1 thread %.3f s, 8 threads %.3f s (the calling thread busy %.3f s, all threads %.3f s), pandas %.3f s\n", a / 1000, b / 1000, r / 1000, c, p
    printf "pandas / ours: %.2f on 1 thread, %.2f on 8 threads\n", p / (a / 1000), p / (b / 1000) }'
