#!/bin/sh
# KORVA's binary logit step against R's glm.fit, statsmodels' Logit (Newton) and, where
# scikit-learn is installed, its LogisticRegression (newton-cholesky, no penalty) on the same
# n x p data, one thread each.
# Usage: bench/korva_ml/compare.sh [BUILD_DIR] [N] [P]   (default 1000000 x 50; prints every
# time and the ratio to the best peer). The KORVA time is the whole step (reading the data set,
# the training pass, the fit, the tables), measured as the median of three runs of the step;
# the peers' are the fit alone. Data and programs live in a temporary directory (mode 0700)
# removed at the end.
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
r=$(Rscript "$here/glm_fit.R" "$dir/d.csv" 3 | awk '/^R_MEDIAN/ {print $2}')
py=$(/usr/bin/python3 "$here/py_fit.py" "$dir/d.csv" 3)
sm=$(echo "$py" | awk '/^SM_MEDIAN/ {print $2}')
sk=$(echo "$py" | awk '/^SK_MEDIAN/ {print $2}')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$ours" -v r="$r" -v sm="$sm" -v sk="$sk" -v n="$n" -v p="$p" 'BEGIN {
    best = r; name = "R glm.fit"
    if (sm != "" && sm < best) { best = sm; name = "statsmodels Logit" }
    if (sk != "" && sk < best) { best = sk; name = "scikit-learn newton-cholesky" }
    printf "%d x %d: KORVA step %.3f s; R glm.fit %.3f s", n, p, a, r
    if (sm != "") printf "; statsmodels Logit %.3f s", sm
    if (sk != "") printf "; scikit-learn newton-cholesky %.3f s", sk
    printf "\nratio to the best peer (%s): %.3f\n", name, a / best }'
