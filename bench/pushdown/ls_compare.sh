#!/usr/bin/env bash
# KORVA's least-squares fit of a TERADATA table pushed down (crossproducts by zav_ols in the
# database, in parallel there) against the same fit of a local copy of the table, on ROWS rows
# (default 1,000,000) with a class input of 12 levels and 4 interval inputs (one catalog of the
# local copy serves both). Prints both times (whole runs of the step, start-up included), the
# ratio local / pushed down, and how the pushed-down run splits: the zav_ols query and all the
# statements of the run as the server timed them (its statement log), the rest being the client
# (start-up, connections, the step's own work). The database is a server of its own
# (scripts/pgtest.sh).
#
#   bench/pushdown/ls_compare.sh [BUILD_DIR] [ROWS]
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
. "$src/bench/lib/common.sh"
zav_pushdown_run "$src" "${1:-$src/build}" "${2:-1000000}" '
zav_pushdown_data bench_ls "(3 + 0.5 * ((i * 37) % 1001) / 100.0 - ((i * 13) % 97) / 10.0 + ((i * 7) % 12) * 0.25 + ((i * 7919) % 997) / 500.0)::float8" "a" "y x1 x2 x3 x4"
fit() {
  cat > "$work/fit.zav" <<PROG
$lib
proc korva data=$1 tirncat=loc.c; class a; model y = a x1 x2 x3 x4; run;
PROG
  local t0 t1
  t0=$(date +%s.%N)
  "$build/bin/zav" run "$work/fit.zav" > "$work/out.txt" 2> "$work/log.txt"
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
zav_pushdown_log_statements
pushed=$(fit td.bench_ls)
read -r _ query <<< "$(zav_pushdown_statements "with tab1")"
read -r _ statements <<< "$(zav_pushdown_statements "")"
local=$(fit loc.bench_ls)
echo "rows: $rows   load: $(cut -d" " -f1-3 /proc/loadavg)"
echo "pushed down (KORVA on td.bench_ls): $pushed s"
echo "local copy  (KORVA on loc.bench_ls): $local s"
echo "ratio local / pushed down: $(echo "scale=2; $local / $pushed" | bc)"
echo "pushed down, split: zav_ols query $query s; all statements in the server $statements s; client (the rest) $(echo "$pushed - $statements" | bc) s"
'
