#!/bin/sh
# KORVA's forward selection of a binary logit against R's step() over the same candidate inputs,
# and one entry step against R's add1(test = "Rao") alone; one thread each.
# Usage: bench/korva_select/compare.sh [BUILD_DIR] [N] [P] [K]   (default 100000 x 50 inputs, the
# first 10 with an effect). KORVA's times are whole steps (reading the data set, the training
# pass, every fit and score pass, the tables), the median of three runs; R's are the calls alone.
# SLENTRY=0.157 is the entry level at which a 1-DF effect lowers the AIC that step() uses: the
# two paths enter nearly the same effects (the numbers entered are printed). Data and programs
# live in a temporary directory (mode 0700) removed at the end.
set -e
build=${1:-build}
n=${2:-100000}
p=${3:-50}
k=${4:-10}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvasel
zav_bench_data "" "$here/make_data.R" "$n" "$p" "$k"
# The median of three runs of a KORVA step with the given MODEL options.
korva() {
    cat > "$dir/sel.zav" <<PROG
libname b '$dir';
proc korva data=b.d tirncat=b.cat; class y; model y = $vars / $1; run;
PROG
    t=$(zav_median3 "$dir/list.txt" "$dir/log.txt" "$build/bin/zav" run "$dir/sel.zav")
    grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    echo "${t%,*}"
}
path=$(korva "selection=forward slentry=0.157")
entered=$(grep -c "Effect .* is entered\." "$dir/list.txt" || true)
one=$(korva "selection=forward slentry=0.157 stop=1")
r=$(Rscript "$here/r_select.R" "$dir/d.csv")
radd1=$(echo "$r" | awk '/^R_ADD1/ {print $2}')
rstep=$(echo "$r" | awk '/^R_STEP/ {print $2}')
rin=$(echo "$r" | awk '/^R_STEP/ {print $3}')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$path" -v b="$rstep" -v n="$n" -v p="$p" -v ki="$entered" -v ri="$rin" \
    'BEGIN { printf "%d x %d forward path: KORVA %.3f s (%d steps), R step() %.3f s (%d entered): ratio %.4f\n", n, p, a, ki, b, ri, a / b }'
awk -v a="$one" -v b="$radd1" \
    'BEGIN { printf "one entry step: KORVA %.3f s (the whole step: reading, training pass, fits), R add1 Rao %.3f s: ratio %.4f\n", a, b, a / b }'
# What one more step costs KORVA (its score pass, the refit, the tables) against add1 alone.
awk -v a="$path" -v o="$one" -v k="$entered" -v b="$radd1" \
    'BEGIN { if (k > 1) printf "each further step: KORVA %.3f s, R add1 Rao %.3f s: ratio %.4f\n", (a - o) / (k - 1), b, (a - o) / (k - 1) / b }'
