#!/bin/sh
# KORVA's binary logit step against R's glm.fit on the same n x p data, one thread each.
# Usage: bench/korva_ml/compare.sh [BUILD_DIR] [N] [P]   (default 1000000 x 50; prints both
# times and their ratio). The KORVA time is the whole step (reading the data set, the training
# pass, the fit, the tables), measured as the median of three runs of the step; R's is the fit
# alone. Data and programs live in a temporary directory (mode 0700) removed at the end.
set -e
build=${1:-build}
n=${2:-1000000}
p=${3:-50}
here=$(dirname "$0")
dir=$(mktemp -d /tmp/zavkorvamlXXXXXX)
trap 'rm -rf "$dir"' EXIT
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
Rscript "$here/make_data.R" "$dir/d.csv" "$n" "$p"
vars=$(head -1 "$dir/d.csv" | cut -d, -f2- | tr ',' ' ')
cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
proc tirn data=b.d catalog=b.cat; class y; var $vars; target y; run;
PROG
cat > "$dir/fit.zav" <<PROG
libname b '$dir';
proc korva data=b.d tirncat=b.cat noprint; class y; model y = $vars; run;
PROG
"$build/bin/zav" run "$dir/tirn.zav" > /dev/null
ours=""
for i in 1 2 3; do
    s=$(date +%s.%N)
    "$build/bin/zav" run "$dir/fit.zav" > /dev/null 2> "$dir/log.txt"
    e=$(date +%s.%N)
    ours="$ours $(echo "$e - $s" | bc)"
done
grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt"; exit 1; }
ours=$(echo $ours | tr ' ' '\n' | sort -n | sed -n 2p)
theirs=$(Rscript "$here/glm_fit.R" "$dir/d.csv" 3 | awk '/^R_MEDIAN/ {print $2}')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$ours" -v b="$theirs" -v n="$n" -v p="$p" \
    'BEGIN { printf "%d x %d: KORVA step %.3f s, R glm.fit %.3f s: ratio %.3f\n", n, p, a, b, a / b }'
