#!/usr/bin/env bash
# PROC TIRN on a TERADATA table of ROWS rows (4 interval, 2 class variables, a frequency),
# summarized in the database (SQLGENERATION=DBMS: tirnpush and zav_tirn) against the same step
# reading the table into the host (SQLGENERATION=NONE). Prints both step times, the ratio, and
# how the pushed-down time splits: the database's run (upload, query over zav_tirn, rows: the
# step's note) and the rest on the client (opening the table asks the database for its row
# count and column widths).
# Say the load (uptime) with a timing.
#   bench/pushdown/tirn.sh [BUILD_DIR] [ROWS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
rows="${2:-1000000}"
cmake --build "$build" -j3 --target zavpg zav_runtime tirnpush qrywright >/dev/null
uptime
export ZAV_BENCH_ROWS="$rows" ZAV_BENCH_BUILD="$build" ZAV_BENCH_HERE="$here"
"$here/scripts/pgtest.sh" run "$build/lib/pgsql/libzavpg.so" "$build/share/zav/pgsql/zavpg.sql.in" -- bash -c '
set -euo pipefail
export PGPASSWORD="$ZAV_PG_PASSWORD"
psql -q -h "$ZAV_PG_SERVER" -p "$ZAV_PG_PORT" -U "$ZAV_PG_USER" -d "$ZAV_PG_DATABASE" -v ON_ERROR_STOP=1 <<SQL
CREATE TABLE zav_user.tirn_bench AS
SELECT random() * 10 AS x1, random() * random() AS x2, (i % 1000) / 7.0 AS x3,
       CASE WHEN i % 97 = 0 THEN NULL ELSE ln(1 + i) END AS x4,
       (ARRAY['"'"'north'"'"','"'"'south'"'"','"'"'east'"'"','"'"'west'"'"'])[1 + i % 4] AS region,
       (i % 12)::float8 AS month, (1 + i % 3)::float8 AS f
FROM generate_series(1, $ZAV_BENCH_ROWS) AS i;
ANALYZE zav_user.tirn_bench;
SQL
work="$(mktemp -d)"
trap "rm -rf \"$work\"" EXIT
lib="libname td teradata server='"'"'$ZAV_PG_SERVER'"'"' port=$ZAV_PG_PORT user=$ZAV_PG_USER password='"'"'$ZAV_PG_PASSWORD'"'"' database=$ZAV_PG_DATABASE"
step="class region month; var x1 x2 x3 x4; target region; freq f; run;"
seconds() { grep -o "PROCEDURE TIRN ended with completion code 0 ([0-9.]* seconds)" "$1" | grep -o "[0-9.]* seconds" | cut -d" " -f1; }
printf "%s;\nlibname out %s;\nproc tirn data=td.tirn_bench catalog=out.loc; %s\n" "$lib sqlgeneration=none" "'"'"'$work'"'"'" "$step" > "$work/local.zav"
printf "%s;\nlibname out %s;\nproc tirn data=td.tirn_bench catalog=out.pushed; %s\n" "$lib sqlgeneration=dbms" "'"'"'$work'"'"'" "$step" > "$work/pushed.zav"
"$ZAV_BENCH_HERE/zav" run "$work/local.zav" > "$work/local.log" 2>&1
"$ZAV_BENCH_HERE/zav" run "$work/pushed.zav" > "$work/pushed.log" 2>&1
grep -q "in its database" "$work/pushed.log" || { echo "the pushed-down step did not run in the database"; cat "$work/pushed.log"; exit 1; }
local_s=$(seconds "$work/local.log"); pushed_s=$(seconds "$work/pushed.log")
db_s=$(grep -o "in its database ([0-9.]* seconds)" "$work/pushed.log" | grep -o "[0-9.]* seconds" | cut -d" " -f1)
echo "rows: $ZAV_BENCH_ROWS"
echo "PROC TIRN local (reads the table): ${local_s} s"
echo "PROC TIRN pushed down:             ${pushed_s} s  (database ${db_s} s, client $(echo "$pushed_s - $db_s" | bc) s)"
echo "ratio pushed/local: $(echo "scale=3; $pushed_s / $local_s" | bc)"
'
