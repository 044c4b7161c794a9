#!/bin/sh
# Runs the numeric benchmarks and R's timings on the same inputs and prints both.
# Usage: bench/numeric/compare.sh BUILD_DIR
set -e
build=${1:-build-numeric}
here=$(dirname "$0")
"$build/bin/numeric_bench" --benchmark_min_time=0.2 --benchmark_counters_tabular=true
if command -v Rscript >/dev/null 2>&1; then
  Rscript "$here/compare_r.R"
else
  echo "Rscript not found: R timings skipped"
fi
