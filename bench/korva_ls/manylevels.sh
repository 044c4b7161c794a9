#!/bin/sh
# KORVA's least squares with one class input of many levels (default 5,000 levels, 50,000 rows,
# two interval inputs, effect coding) against R's sparse least squares (Matrix) on the same data;
# then the generated scoring code run in the DATA step on the same rows. KORVA's times are
# whole steps (reading, tables to a listing thrown away, the fit), medians of three runs, with
# their processor time and the peak memory of one more run; the step is timed as it prints the
# ClassLevelInfo table (L rows by L - 1 design columns) and with NODESIGNPRINT. R's is its fit
# alone. The machine may be shared: the load is printed.
# MODEL_OPTIONS (e.g. coding=glm) go on the MODEL statement of both steps.
# Usage: bench/korva_ls/manylevels.sh [BUILD_DIR] [N] [LEVELS] [MODEL_OPTIONS]
set -e
build=${1:-build}
n=${2:-50000}
levels=${3:-5000}
opts=${4:-}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavmanylev
Rscript "$here/make_manylevels.R" "$dir/d.csv" "$n" "$levels"
cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
proc tirn data=b.d catalog=b.cat; class c; var y x1 x2; target y; run;
PROG
"$build/bin/zav" run "$dir/tirn.zav" > /dev/null 2>&1
cat > "$dir/fit.zav" <<PROG
libname b '$dir';
proc korva data=b.d tirncat=b.cat; class c; model y = c x1 x2${opts:+ / $opts}; code file='$dir/code.zav'; run;
PROG
cat > "$dir/fitnd.zav" <<PROG
libname b '$dir';
proc korva data=b.d tirncat=b.cat; class c; model y = c x1 x2 / nodesignprint $opts; run;
PROG
cat > "$dir/score.zav" <<PROG
libname b '$dir';
data b.sc; set b.d; %include '$dir/code.zav'; run;
PROG
fit=$(zav_median3 "$dir/list.txt" "$dir/log.txt" "$build/bin/zav" run "$dir/fit.zav")
grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
f=$(awk '$1 == "c" && $2 ~ /^[0-9]+$/ {print $4; exit}' "$dir/list.txt")
fitnd=$(zav_median3 "$dir/ndlist.txt" "$dir/ndlog.txt" "$build/bin/zav" run "$dir/fitnd.zav")
grep -q "completion code 0" "$dir/ndlog.txt" || { cat "$dir/ndlog.txt" >&2; exit 1; }
# Peak resident memory (kB) of one more run of each.
peak() { /usr/bin/time -f "%M" -o "$dir/peak" "$@" > /dev/null 2>&1 || true; tail -1 "$dir/peak"; }
mem=$(peak "$build/bin/zav" run "$dir/fit.zav")
memnd=$(peak "$build/bin/zav" run "$dir/fitnd.zav")
memsc=$(peak "$build/bin/zav" run "$dir/score.zav")
score=$(zav_median3 "$dir/slist.txt" "$dir/slog.txt" "$build/bin/zav" run "$dir/score.zav")
r=$(Rscript "$here/manylevels_fit.R" "$dir/d.csv" 3)
echo "$r"
rt=$(echo "$r" | awk '/^R_MEDIAN/ {print $2}')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "KORVA F value of c: $f"
awk -v a="$fit" -v b="$rt" -v n="$n" -v l="$levels" 'BEGIN { split(a, k, ","); printf "%d rows, %d levels: KORVA step %.3f s (%.3f s of processor), R Matrix fit %.3f s: ratio %.3f\n", n, l, k[1], k[2], b, k[1] / b }'
awk -v a="$fitnd" -v m="$mem" -v mn="$memnd" 'BEGIN { split(a, k, ","); printf "KORVA step with NODESIGNPRINT %.3f s (%.3f s of processor); peak memory %.0f MB with the ClassLevelInfo table, %.0f MB without\n", k[1], k[2], m / 1024, mn / 1024 }'
awk -v a="$score" -v n="$n" -v m="$memsc" 'BEGIN { split(a, k, ","); printf "scoring code in the DATA step on %d rows: %.3f s (%.3f s of processor), peak memory %.0f MB\n", n, k[1], k[2], m / 1024 }'
