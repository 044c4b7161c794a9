# KORVA's binary logit step on data not coded by PROC TIRN (the target's values as formatted
# texts): the training read through the coded-observation store on T threads against the line
# read on the procedure's thread (IOMODE=LINE), the whole step timed as the median of three runs.
# Prints the load average, both times, the training-read time of the ScalableTiming table and
# the ratio line / store.
# Usage: bench/korva_pass/coded_read.sh [BUILD_DIR] [N] [P] [THREADS]   (default 300000 x 50, 8)
# Data and programs live in a temporary directory (mode 0700) removed at the end.
set -e
build=${1:-build}
n=${2:-300000}
p=${3:-50}
threads=${4:-8}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvapass
zav_bench_data "" "$here/../korva_ml/make_data.R" "$n" "$p"
# step MODE: the median of three runs of the step with IOMODE=MODE.
step() {
    cat > "$dir/fit.zav" <<PROG
libname b '$dir';
options cpucount=$threads;
proc korva data=b.d tirncat=b.cat noprint; class y; model y = $vars; performance details iomode=$1; run;
PROG
    local t
    t=$(zav_median3 "$dir/out.txt" "$dir/log.txt" "$build/bin/zav" run "$dir/fit.zav")
    grep -q "completion code 0" "$dir/log.txt" "$dir/out.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    echo "${t%,*}"
}
line=$(step line)
store=$(step block)
read=$(awk '/Training data read/ {print $NF}' "$dir/out.txt")
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "n=$n p=$p threads=$threads"
echo "line read (procedure's thread): ${line} s"
echo "coded store on $threads threads: ${store} s (training read ${read} s)"
awk -v a="$line" -v b="$store" 'BEGIN { printf "ratio line / store: %.2f\n", a / b }'
