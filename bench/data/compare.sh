#!/bin/sh
# Run the data benchmark (which makes the CSV file on first use), then pandas' read_csv on the
# same file. Usage: bench/data/compare.sh BUILD_DIR
set -e
build=${1:-build}
"$build/bin/data_bench"
/usr/bin/python3 "$(dirname "$0")/pandas_read_csv.py"
/usr/bin/python3 "$(dirname "$0")/peak_memory.py" "$build"
