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
build="$(cd "${1:-$src/build}" && pwd)"
rows="${2:-1000000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$src/scripts/pgtest.sh" run "$build/lib/pgsql/libzavpg.so" "$build/share/zav/pgsql/zavpg.sql.in" -- bash -c '
set -euo pipefail
build="$1"; rows="$2"; work="$3"
lib="libname td teradata server=\"$ZAV_PG_SERVER\" port=$ZAV_PG_PORT user=$ZAV_PG_USER password=\"$ZAV_PG_PASSWORD\" database=$ZAV_PG_DATABASE sqlgeneration=dbms;
libname loc \"$work\";"
cat > "$work/make.zav" <<PROG
$lib
proc sql; connect to teradata (server="$ZAV_PG_SERVER" port=$ZAV_PG_PORT user=$ZAV_PG_USER password="$ZAV_PG_PASSWORD" database=$ZAV_PG_DATABASE);
execute (create table bench_ls as select chr((65 + (i * 7) % 12)::int) as a, ((i * 37) % 1001) / 100.0 - 5 as x1,
  ((i * 13) % 97) / 10.0 as x2, ((i * 11) % 89) / 9.0 as x3, ((i * 17) % 83) / 8.0 as x4,
  (3 + 0.5 * ((i * 37) % 1001) / 100.0 - ((i * 13) % 97) / 10.0 + ((i * 7) % 12) * 0.25 + ((i * 7919) % 997) / 500.0)::float8 as y
  from generate_series(1::bigint, $rows) as g(i)) by teradata;
execute (analyze bench_ls) by teradata;
create table loc.bench_ls as select * from connection to teradata (sel a, x1, x2, x3, x4, y from bench_ls);
quit;
proc tirn data=loc.bench_ls catalog=loc.c; class a; var y x1 x2 x3 x4; target y; run;
PROG
"$build/bin/zav" run "$work/make.zav" > /dev/null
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
# The server logs the duration of every statement of the user from here on.
PGPASSWORD="$ZAV_PG_ADMIN_PASSWORD" psql -X -q -h "$ZAV_PG_SERVER" -p "$ZAV_PG_PORT" -U "$ZAV_PG_ADMIN" \
  -d "$ZAV_PG_DATABASE" -c "alter role $ZAV_PG_USER set log_min_duration_statement = 0"
from=$(wc -l < "$ZAV_PG_DIR/server.log")
pushed=$(fit td.bench_ls)
ms() { tail -n +"$((from + 1))" "$ZAV_PG_DIR/server.log" | grep -o "duration: [0-9.]* ms  statement: $1" |
  awk "{ s += \$2 } END { printf \"%.3f\", s / 1000 }"; }
query=$(ms "with tab1")
statements=$(ms "")
local=$(fit loc.bench_ls)
echo "rows: $rows   load: $(cut -d" " -f1-3 /proc/loadavg)"
echo "pushed down (KORVA on td.bench_ls): $pushed s"
echo "local copy  (KORVA on loc.bench_ls): $local s"
echo "ratio local / pushed down: $(echo "scale=2; $local / $pushed" | bc)"
echo "pushed down, split: zav_ols query $query s; all statements in the server $statements s; client (the rest) $(echo "$pushed - $statements" | bc) s"
' bench "$build" "$rows" "$work"
