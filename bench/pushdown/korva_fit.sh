#!/usr/bin/env bash
# KORVA's binary logit of a TERADATA table with its likelihood evaluated in the database
# (korvapush and zav_korva) against the same fit of a local copy, on ROWS
# rows (default 1,000,000) with a class input of 12 levels and 4 interval inputs (one catalog
# of the local copy serves both). Prints both times (whole runs of the step), the ratio local /
# pushed down, and how the pushed-down step splits: the client's processor time against the
# time it waits for the database, and the server's own timings of the training pass (zav_ols),
# any read of the rows by the client and the evaluations (each codes the rows it reads). The
# database is a server of its own (scripts/pgtest.sh). Say the load (printed) with a timing.
# Both runs use one BLAS thread: on a loaded machine the BLAS library's own threads spend the
# local fit's time yielding to each other (a 100,000-row fit took 55 s with them, 2.6 s without).
#
#   bench/pushdown/korva_fit.sh [BUILD_DIR] [ROWS]
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
. "$src/bench/lib/common.sh"
zav_pushdown_run "$src" "${1:-$src/build}" "${2:-1000000}" '
zav_pushdown_data bench_ml "(case when 0.4 * ((i * 37) % 1001) / 100.0 - 0.2 * ((i * 13) % 97) / 10.0 + ((i * 7) % 12) * 0.1 + ((i * 7919) % 997) / 250.0 > 2 then 1 else 0 end)" "a y" "x1 x2 x3 x4"
# fit DATA: "wall user system" seconds of one run of the step.
fit() {
  cat > "$work/fit.zav" <<PROG
$lib
proc korva data=$1 tirncat=loc.c; class a y; model y = a x1 x2 x3 x4; run;
PROG
  OPENBLAS_NUM_THREADS=1 /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$build/bin/zav" run "$work/fit.zav" > "$work/out.txt" 2> "$work/log.txt"
  cat "$work/time.txt"
}
zav_pushdown_log_statements
read -r pw pu ps <<< "$(fit td.bench_ml)"
read -r _ training <<< "$(zav_pushdown_statements "with tab1(_vrs) as ( select  syslib.zav_tovbs")"
read -r _ rowsread <<< "$(zav_pushdown_statements "SELECT \"a\", \"x1\"")"
read -r nevals evals <<< "$(zav_pushdown_statements "with tab1(_vrs ) as (select syslib.zav_tovb_args")"
read -r _ statements <<< "$(zav_pushdown_statements "")"
read -r lw lu ls <<< "$(fit loc.bench_ml)"
echo "rows: $rows   load: $(cut -d" " -f1-3 /proc/loadavg)"
echo "pushed down (KORVA on td.bench_ml): $pw s  (client processor $(echo "$pu + $ps" | bc) s, waiting for the database $(echo "$pw - $pu - $ps" | bc) s)"
echo "local copy  (KORVA on loc.bench_ml): $lw s  (processor $(echo "$lu + $ls" | bc) s)"
echo "ratio local / pushed down: $(echo "scale=2; $lw / $pw" | bc)"
echo "pushed down, in the server: the training pass (zav_ols) $training s; rows read by the client $rowsread s; $nevals evaluations $evals s; all statements $statements s"
'
