#!/bin/sh
# zav import against R's data.table::fread on the data benchmark's CSV file (1,000,000 x 50
# numbers, made by data_bench on first use), on one thread and on eight: `zav --set cpucount=T
# import` as a whole command, fread(nThread = T) inside one R process. Prints the median elapsed
# and processor times (user + system, all threads) of three runs each, zav's peak resident memory,
# and the ratios. The machine is shared: the load is printed with the times.
# Usage: bench/data/import_fread.sh [BUILD_DIR] [FILE]   (needs R's data.table:
# apt-get install r-cran-data.table)
set -e
build=${1:-build}
csv=${2:-${ZAV_BENCH_CSV:-/tmp/zav_bench_1m_x50.csv}}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavimport
[ -f "$csv" ] || ZAV_BENCH_CSV="$csv" "$build/bin/data_bench" --benchmark_filter=BM_CsvParse > /dev/null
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
    set -- $(Rscript -e '
        suppressPackageStartupMessages(library(data.table))
        a <- commandArgs(TRUE); t <- as.integer(a[2])
        r <- replicate(3, { g <- gc(); s <- system.time(fread(a[1], nThread = t, showProgress = FALSE))
                            c(s[["elapsed"]], s[["user.self"]] + s[["sys.self"]]) })
        cat(median(r[1, ]), median(r[2, ]), "\n")' "$csv" $t)
    r_e=$1 r_c=$2
    awk -v t=$t -v ze=$z_e -v zc=$z_c -v zm=$z_m -v re=$r_e -v rc=$r_c 'BEGIN {
        printf "%d thread(s): zav import %.2f s (%.2f s processor, peak %d MiB); fread %.2f s (%.2f s processor); ratio %.2f (processor %.2f)\n",
               t, ze, zc, zm, re, rc, ze / re, zc / rc }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
