#!/bin/sh
# KORVA's least-squares forward selection over many candidate inputs against R's forward path
# by add1(lm, test = "F") (the oracle's rule: the smallest p-value enters while below SLENTRY=).
# Usage: bench/korva_select/ls_compare.sh [BUILD_DIR] [N] [P] [K] [SLENTRY]   (default 3,000 rows
# x 2,000 inputs, the first 20 with an effect, SLENTRY=0.05). KORVA's times are whole steps
# (reading, the training pass, every step's fit, tables and training pass; the listing thrown
# away), the median of three runs with its processor time; R's is its loop of add1 and lm fits.
set -e
build=${1:-build}
n=${2:-3000}
p=${3:-2000}
k=${4:-20}
slentry=${5:-0.05}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavlssel
Rscript "$here/make_data_ls.R" "$dir/d.csv" "$n" "$p" "$k"
vars=$(head -1 "$dir/d.csv" | cut -d, -f2- | tr ',' ' ')
cat > "$dir/load.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
PROG
"$build/bin/zav" run "$dir/load.zav" > /dev/null 2>&1
cat > "$dir/sel.zav" <<PROG
libname b '$dir';
proc korva data=b.d; model y = $vars / selection=forward slentry=$slentry; run;
PROG
t=$(zav_median3 "$dir/list.txt" "$dir/log.txt" "$build/bin/zav" run "$dir/sel.zav")
grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
entered=$(grep -c "Effect .* is entered\." "$dir/list.txt" || true)
r=$(Rscript "$here/r_select_ls.R" "$dir/d.csv" "$slentry")
rt=$(echo "$r" | awk '/^R_PATH/ {print $2}')
rin=$(echo "$r" | awk '/^R_PATH/ {print $3}')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$t" -v b="$rt" -v n="$n" -v p="$p" -v ki="$entered" -v ri="$rin" \
    'BEGIN { split(a, x, ","); printf "%d x %d least-squares forward path: KORVA %.3f s (%.3f s of processor, %d steps), R add1 path %.3f s (%d entered): ratio %.3f\n", n, p, x[1], x[2], ki, b, ri, x[1] / b }'
