#!/bin/sh
# KORVA's binary-logit forward selection over many candidate inputs against R's forward path by
# add1(glm, test = "Rao") (the oracle's rule: the smallest p-value enters while below SLENTRY=).
# Usage: bench/korva_select/ml_compare.sh [BUILD_DIR] [N] [P] [K] [SLENTRY] [RSTEPS]   (default
# 3,000 rows x 2,000 inputs, the first 20 with an effect, SLENTRY=0.05; RSTEPS, when given, stops
# R's path after that many steps and scales its time to KORVA's steps, since R's add1 over 2,000
# inputs takes long: the linear scaling is a lower bound for R, whose later steps cost more).
# KORVA's times are whole steps (reading, the training pass, every step's score pass, fit and
# tables; the listing thrown away), the median of three runs with its processor time; R's is its
# loop of add1 and glm fits.
set -e
build=${1:-build}
n=${2:-3000}
p=${3:-2000}
k=${4:-20}
slentry=${5:-0.05}
rsteps=${6:-}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavmlsel
zav_bench_data "" "$here/make_data.R" "$n" "$p" "$k"
cat > "$dir/sel.zav" <<PROG
libname b '$dir';
proc korva data=b.d tirncat=b.cat; class y; model y = $vars / selection=forward slentry=$slentry; run;
PROG
t=$(zav_median3 "$dir/list.txt" "$dir/log.txt" "$build/bin/zav" run "$dir/sel.zav")
grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
entered=$(grep -c "Effect .* is entered\." "$dir/list.txt" || true)
r=$(Rscript "$here/r_select_ml.R" "$dir/d.csv" "$slentry" $rsteps)
rt=$(echo "$r" | awk '/^R_PATH/ {print $2}')
rin=$(echo "$r" | awk '/^R_PATH/ {print $3}')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$t" -v b="$rt" -v n="$n" -v p="$p" -v ki="$entered" -v ri="$rin" \
    'BEGIN { split(a, x, ","); printf "%d x %d logit forward path: KORVA %.3f s (%.3f s of processor, %d steps), R add1 Rao path %.3f s (%d steps", n, p, x[1], x[2], ki, b, ri;
             if (ri < ki && ri > 0) printf ", %.3f s scaled to %d steps", b * ki / ri, ki;
             printf "): ratio %.3f\n", (ri > 0 ? x[1] / (b * ki / ri) : 0) }'
