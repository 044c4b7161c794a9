#!/bin/sh
# Run the data benchmark (which makes the CSV file on first use), then pandas' read_csv on the
# same file; then the first read of a 1,000,000 x 51 data set through the block read against
# plain loops over the same file (a fresh mapping, pread into a buffer), with the ratios of the
# medians. Usage: bench/data/compare.sh BUILD_DIR
set -e
build=${1:-build}
"$build/bin/data_bench"
/usr/bin/python3 "$(dirname "$0")/pandas_read_csv.py"
/usr/bin/python3 "$(dirname "$0")/peak_memory.py" "$build"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/firstread_bench" --benchmark_format=csv 2>/dev/null | awk -F, '
    /_median/ {
        gsub(/"/, "")
        split($1, part, "/")
        ms[part[1] "," part[2]] = $3
        cpu[part[1] "," part[2]] = $NF
        printf "%-18s %d thread(s): %7.1f ms elapsed, %7.1f ms processor (medians)\n", part[1], part[2], $3, $NF
    }
    END {
        for (t = 1; t <= 8; t *= 8) {
            k = "BM_FirstBlockRead," t
            printf "first read on %d thread(s), elapsed (processor): %.2f (%.2f) x the mapped loop, %.2f (%.2f) x the pread loop\n",
                   t, ms[k] / ms["BM_PeerMmapSum," t], cpu[k] / cpu["BM_PeerMmapSum," t],
                   ms[k] / ms["BM_PeerPreadSum," t], cpu[k] / cpu["BM_PeerPreadSum," t]
        }
    }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
