#!/bin/sh
# zav import against R's data.table::fread plus a write of its result, on the data benchmark's
# CSV file (1,000,000 x 50 numbers, made by data_bench on first use), on one thread and on
# eight, whole process against whole process: `zav --set cpucount=T import` (parse, write the
# data set, fsync) against `Rscript fread_write.R` (fread(nThread = T), its columns written as raw
# doubles, the file synced). Before any timing the results are checked (same_import.py): zav's
# must be the file's correctly rounded values bit for bit, fread's within 1e-15 relative of them
# (its parse is one unit in the last place off on some 15-digit numbers), or the script stops
# with FAILED. Prints the median elapsed and processor
# times (user + system, all threads) of three runs each, zav's peak resident memory, fread's
# parse alone, and the ratios. The machine is shared: the load is printed with the times.
# Usage: bench/data/import_fread.sh [BUILD_DIR] [FILE]   (needs R's data.table:
# apt-get install r-cran-data.table)
set -e
build=${1:-build}
csv=${2:-${ZAV_BENCH_CSV:-/tmp/zav_bench_1m_x50.csv}}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavimport
[ -f "$csv" ] || ZAV_BENCH_CSV="$csv" "$build/bin/data_bench" --benchmark_filter=BM_CsvParse > /dev/null
"$build/bin/zav" --lib "b=$dir" import "$csv" b.big > /dev/null 2> "$dir/log" || { cat "$dir/log" >&2; exit 1; }
Rscript "$here/fread_write.R" "$csv" "$dir/fread.bin" 1 > /dev/null
/usr/bin/python3 "$here/same_import.py" "$csv" "$dir/big.zds" "$dir/fread.bin"
# ours T: the median elapsed and processor seconds of three imports on T threads, and the
# largest peak resident memory (MiB) of the three.
ours() {
    times=""
    cpus=""
    peak=0
    for i in 1 2 3; do
        rm -f "$dir/big.zds"
        s=$(date +%s.%N)
        /usr/bin/time -f "%U %S %M" -o "$dir/time" "$build/bin/zav" --lib "b=$dir" --set "cpucount=$1" \
            import "$csv" b.big > /dev/null 2> "$dir/log"
        e=$(date +%s.%N)
        grep -q "observations" "$dir/log" || { cat "$dir/log" >&2; exit 1; }
        times="$times $(echo "$e - $s" | bc)"
        cpus="$cpus $(tail -1 "$dir/time" | awk '{print $1 + $2}')"
        m=$(tail -1 "$dir/time" | awk '{print int($3 / 1024)}')
        [ "$m" -gt "$peak" ] && peak=$m
    done
    echo "$(echo $times | tr ' ' '\n' | sort -n | sed -n 2p) $(echo $cpus | tr ' ' '\n' | sort -n | sed -n 2p) $peak"
}
for t in 1 8; do
    set -- $(ours $t)
    z_e=$1 z_c=$2 z_m=$3
    r=$(zav_median3_part '$1 == "FREAD" { print $2 }' "$dir/r.out" "$dir/r.log" Rscript "$here/fread_write.R" "$csv" "$dir/fread.bin" $t)
    grep -q "^FREAD" "$dir/r.out" || { cat "$dir/r.log" >&2; exit 1; }
    awk -v t=$t -v ze=$z_e -v zc=$z_c -v zm=$z_m -v r="$r" 'BEGIN {
        split(r, R, ",")
        printf "%d thread(s): zav import %.2f s (%.2f s processor, peak %d MiB); fread and write %.2f s (%.2f s processor; fread alone %.2f s); ratio %.2f (processor %.2f)\n",
               t, ze, zc, zm, R[1], R[2], R[3], ze / R[1], zc / R[2] }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
