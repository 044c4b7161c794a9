#!/bin/sh
# KORVA's nominal-target (generalized logit, four levels) forward selection over many candidate
# inputs: the entry tests from the blocks a score test reads against the same path with the
# information of every usable position formed at each step (debug switch zscorefull, the way
# the tests were made before), and the blocked path on one thread against the step's threads.
# Usage: bench/korva_select/nom_compare.sh [BUILD_DIR] [N] [P] [K] [SLENTRY] [FULL]   (default
# 3,000 rows x 500 inputs, the first 20 with an effect, SLENTRY=0.05; FULL=0 skips the
# full-information run, which at 2,000 inputs takes long).
# Times are whole steps (reading, the training pass, every step's score pass, fit and tables; the
# listing thrown away), the median of three runs with its processor time.
set -e
build=${1:-build}
n=${2:-3000}
p=${3:-500}
k=${4:-20}
slentry=${5:-0.05}
full=${6:-1}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavnomsel
zav_bench_data "" "$here/make_data_nom.R" "$n" "$p" "$k"
prog() {
    cat > "$dir/$1.zav" <<PROG
$2
libname b '$dir';
proc korva data=b.d tirncat=b.cat; class y; model y = $vars / link=glogit selection=forward slentry=$slentry; $3 run;
PROG
}
prog blocked "" ""
prog one "" "performance cpucount=1;"
prog full "options dbgopt='zscorefull';" ""
for run in blocked one full; do
    [ "$run" = full ] && [ "$full" = 0 ] && continue
    t=$(zav_median3 "$dir/list_$run.txt" "$dir/log.txt" "$build/bin/zav" run "$dir/$run.zav")
    grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    steps=$(grep -c "Effect .* is entered\." "$dir/list_$run.txt" || true)
    echo "$n x $p nominal forward path, $run: $t (elapsed s, processor s), $steps steps"
    eval "t_$run=\$t"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$full" = 0 ] || awk -v a="$t_blocked" -v b="$t_full" \
    'BEGIN { split(a, x, ","); split(b, y, ","); printf "processor ratio blocked / full information: %.3f\n", x[2] / y[2] }'
