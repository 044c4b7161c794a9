#!/usr/bin/env bash
# The push-down table: each step on a local copy of a table, on the TERADATA table with its
# passes pushed into the database (SQLGENERATION=DBMS) and on the TERADATA table read into the
# host (SQLGENERATION=NONE), medians of 3 whole runs of `zav run` (start-up included), on ROWS
# rows (default 1,000,000) of a class input a of 12 levels, 4 interval inputs and three targets
# (yb binary, yn nominal of 4 levels, yi interval). One summary catalog of the local copy serves
# every run. Also the time `psql -c "\copy t to '/dev/null'"` takes for the same table (the yard
# stick of reading a table into the host) and a plain read of the TERADATA table by a DATA step.
# The database is a server of its own (scripts/pgtest.sh). The machine is shared: the load is
# printed before and after; report medians with it. The build folder is only read: build the
# targets zav_runtime and zavpg first. Each KORVA step runs once in each way with its OUTEST= data
# set (the nominal one with TECHNIQUE=NRRIDG, in each way the same), and the estimates must agree (1e-8
# relative) before the step is timed without OUTEST=; PROC TIRN's row is timed only.
#
#   bench/pushdown/compare.sh [BUILD_DIR] [ROWS] [STEPS]
# STEPS is a list of tirn, ls, logit, nominal, read (default all of them). With ZAV_CMP_LIST=1 in
# the environment, where the pushed-down run's time goes lists its statements (where.py --list).
#
# The binary logit of 300,000 rows, pushed down against read into the host, took 0.87 to 0.95 of
# the time after the client's own statements took a search path of trusted schemas (0.68
# before). The new fixed cost was the check that the functions are published: with DATABASE= as
# a literal in its query on dbc.functions the server planned a parallel scan of pg_proc, and the
# step waited for two workers to start, each loading the extension, for a scan of a millisecond.
# The statement's time, from ZAV_CMP_LIST=1 runs (8 cores shared with other builds, load 50 to
# 68): 0.019 s before the search-path change, 0.318 s after it, 0.009 s since dbc.may_execute is
# PARALLEL RESTRICTED (the queries on dbc.functions stay in the session's process). At that load
# the whole steps' medians were noise (pushed down 3.12 s and 3.47 s, read 2.50 s and 5.02 s in
# two runs of the same build); measure the ratio on an idle machine.
# Measured again after the schema of SQL passed through and of HELP DATABASE came to be resolved
# on the server (three runs of `compare.sh build 300000 logit`, 8 cores shared, load 20 to 23 all
# along): pushed down 4.03, 2.99 and 3.53 s, read into the host 2.88, 2.88 and 2.31 s; medians
# 3.53 s and 2.88 s, a ratio of 1.23 (1.04 to 1.53 run by run; the local copy 1.07 to 1.91 s).
# Where the pushed-down run's time went (ZAV_CMP_LIST=1): the step's query 1.87 to 2.33 s (seven
# passes over the table, one per iteration, in the server's parallel workers), the five logins
# 0.14 to 0.29 s (two of them the LIBNAME checks of td and tn, in every column alike), the
# open-time count 0.29 to 0.38 s (as in the read), 53 other statements 0.24 to 0.29 s together
# (none above 0.075 s: the library's relation lookup, HELP TABLE of the in-database check, the
# check that the functions are published 0.013 to 0.028 s for three), the client and the round
# trips 0.49 to 0.82 s. With 1,000 rows (the fixed costs alone, same load) the step took 1.06 s
# pushed down, 0.84 s read and 0.65 s on the local copy: the push-down's fixed cost is 0.22 s above
# the read's, where its part that grows with the rows was 2.47 s against the read's 2.04 s at
# 300,000 rows. Even with no fixed cost of its own the push-down would have taken 1.15 of the read
# at that load: the passes' time on a server whose workers wait for the processor decides the
# ratio, not a fixed cost. The changes of this round add no statement to the push-down's sessions
# (the resolved search path is set on the sessions of SQL passed through only). The aim of 0.8 is
# to be checked on an idle machine.
# Idle machine (2026-12-18 05:20, load 1.3 to 2.1, 300,000 rows): with OUTEST= as scripted, local
# copy 0.35-0.42 s, pushed down 1.26-1.42 s, read into the host 0.69-0.71 s; OUTEST= needs the fit
# statistics of the training data, which a pushed-down step gets by reading the table (4 parallel
# COPY statements, 0.29-0.32 s). Without OUTEST=: pushed down 0.94 s, read into the host 0.63 s
# (1.49), where the step's query (seven passes in the server) alone takes 0.61 s. The aim of 0.8
# is not met at this size: the server's passes cost as much as the whole read here.
# 2026-12-18: the timed runs are the steps without OUTEST= (each checked first with it), the table
# vacuumed after its load (as autovacuum leaves a loaded table), and a fit evaluated in the
# database takes Newton-Raphson below 200 parameters (the nominal model: 6 queries, not 31).
# Idle machine (08:36 to 08:47, load 0.3 to 2.8, the runs' own): 300,000 rows, binary logit
# local copy 0.41 s, pushed down 1.11 s, read into the host 0.65 s (1.71; the step's query 0.65 s
# of the pushed-down run's 1.01 s). 1,000,000 rows, two runs: binary logit 0.71 to 0.91 s, 1.43
# to 1.52 s, 1.51 to 1.57 s (0.91 to 1.01). The nominal step with TECHNIQUE=NRRIDG in all three
# (09:18 to 09:21, load 3 falling): 300,000 rows 0.33 s, 1.00 s, 0.57 s (1.75); 1,000,000 rows
# 0.82 s, 1.67 s, 1.28 s (1.30); pushed down with quasi-Newton (31 queries) it took 5.1 s. Where the pushed-down time goes (perf and psql on the same server): each query
# starts four parallel workers, about 50 ms of a query on this virtual machine before any row
# (a parallel count(*) of the 300,000-row table took 52 to 74 ms against 13 ms on one process; the
# workers' processor time is their start and exit: fork, the libraries' ends, page faults), and
# codes each row again (the numeric columns' conversion 17% of a query's processor time, the
# level look-ups 15%, the likelihood sums 27%, the scan and the server's own expression work the
# rest). The fixed cost of the step's own statements is 0.3 s (logins 0.05 s, the open-time count
# 0.09 s, the checks 0.06 s, the client 0.11 s). Six queries at 50 ms each and that fixed cost
# already take the read's 0.65 s at 300,000 rows: the aim of 0.8 is out of reach there with one
# query per point; the push-down passes the read near 1,000,000 rows.
# 2026-12-18, later (idle, load 0.6 to 2.9 with the runs' own): the server's nominal rows add a
# row's products by level side by side across the pairs of response functions and form the
# separation extremes only where they can move (a 1,000,000-row query on one process 600 -> 510
# ms), a short text's level is kept by its bytes, and a nominal start point takes no query (5
# queries, not 6). 1,000,000 rows, two runs: binary logit local copy 0.67 to 0.95 s, pushed down
# 1.31 to 1.36 s, read into the host 1.50 to 1.53 s (0.87 to 0.89); nominal 0.87 to 0.91 s, 1.48 to
# 1.51 s, 1.55 to 1.83 s (0.81 to 0.97). 300,000 rows: binary logit 0.41 s, 0.90 s, 0.69 s (1.30);
# nominal 0.39 s, 1.03 s, 0.73 s (1.41). A query's parallel worker takes 25 to 35 ms from its start
# to its exit on this virtual machine whatever the table (a parallel count(*) of 1,000 rows with
# one worker: 26 to 36 ms, the processors idle 84% of it), so that below about 1,000,000 rows
# reading is faster here: INDBMINROWS= (docs/sql.md) has such tables read.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$src/build}"
# The build folder is the user's: nothing is built here (build the targets zav_runtime and zavpg).
for f in bin/zav lib/pgsql/libzavpg.so; do
  [ -e "$build/$f" ] || { echo "no $build/$f: build the targets zav_runtime and zavpg first" >&2; exit 2; }
done
. "$src/bench/lib/common.sh"
export ZAV_CMP_STEPS="${3:-read tirn ls logit nominal}"
zav_pushdown_run "$src" "$build" "${2:-1000000}" '
srcdir=$4
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
echo "load before: $(cut -d" " -f1-3 /proc/loadavg)"
cat > "$work/make.zav" <<PROG
$lib
proc sql; connect to teradata (server="$ZAV_PG_SERVER" port=$ZAV_PG_PORT user=$ZAV_PG_USER password="$ZAV_PG_PASSWORD" database=$ZAV_PG_DATABASE);
execute (create table cmp as select chr((65 + (i * 7) % 12)::int) as a, ((i * 37) % 1001) / 100.0 - 5 as x1,
  ((i * 13) % 97) / 10.0 as x2, ((i * 11) % 89) / 9.0 as x3, ((i * 17) % 83) / 8.0 as x4,
  (case when 0.4 * ((i * 37) % 1001) / 100.0 - 0.2 * ((i * 13) % 97) / 10.0 + ((i * 7) % 12) * 0.1 + ((i * 7919) % 997) / 250.0 > 2 then 1 else 0 end) as yb,
  (case when ((i * 37) % 1001) / 100.0 + ((i * 7) % 12) * 0.3 + ((i * 7919) % 997) / 100.0 < 6 then 1
        when ((i * 13) % 97) / 10.0 + ((i * 7919) % 997) / 200.0 < 6 then 2
        when ((i * 11) % 89) / 9.0 > 5 then 3 else 4 end) as yn,
  (3 + 0.5 * ((i * 37) % 1001) / 100.0 - ((i * 13) % 97) / 10.0 + ((i * 7) % 12) * 0.25 + ((i * 7919) % 997) / 500.0)::float8 as yi
  from generate_series(1::bigint, $rows) as g(i)) by teradata;
execute (vacuum analyze cmp) by teradata;
create table loc.cmp as select * from connection to teradata (sel a, x1, x2, x3, x4, yb, yn, yi from cmp);
quit;
proc tirn data=loc.cmp catalog=loc.c; class a yb yn; var x1 x2 x3 x4 yi; target yb; run;
PROG
"$build/bin/zav" run "$work/make.zav" > "$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
nolib="${lib/sqlgeneration=dbms/sqlgeneration=none}"
nolib="${nolib//libname td /libname tn }"
# median3 PROGRAM: the median elapsed seconds of three runs of the program (it must end with 0),
# a comma, and the median processor seconds of the zav process (user + system; the server processes
# not included).
median3() {
  local t
  t=$(zav_median3 "$work/out.txt" "$work/err.txt" "$build/bin/zav" run "$1")
  grep -q "ended with completion code [1-9]" "$work/out.txt" "$work/err.txt" &&
    { echo "$1 failed:" >&2; cat "$work/out.txt" "$work/err.txt" >&2; exit 1; }
  echo "$t"
}
# cell SECONDS,CPU: a cell of the table.
cell() { printf "%.2f s (cpu %.2f s)" "${1%,*}" "${1#*,}"; }
# The server logs the sessions and statements of the user, for where (from here on).
PGPASSWORD="$ZAV_PG_ADMIN_PASSWORD" psql -X -q -h "$ZAV_PG_SERVER" -p "$ZAV_PG_PORT" -U "$ZAV_PG_ADMIN" -d "$ZAV_PG_DATABASE" \
  -c "alter system set log_line_prefix = '"'"'%m [%p] '"'"'" -c "alter system set log_connections = on" \
  -c "alter system set log_disconnections = on" -c "select pg_reload_conf()" > /dev/null
# where PROGRAM: one more run of the pushed-down program with its statements logged, and where
# its time went (bench/pushdown/where.py).
where() {
  local from t0 t1
  PGPASSWORD="$ZAV_PG_ADMIN_PASSWORD" psql -X -q -h "$ZAV_PG_SERVER" -p "$ZAV_PG_PORT" -U "$ZAV_PG_ADMIN" \
    -d "$ZAV_PG_DATABASE" -c "alter role $ZAV_PG_USER set log_min_duration_statement = 0"
  from=$(wc -l < "$ZAV_PG_DIR/server.log")
  t0=$(date +%s.%N)
  "$build/bin/zav" run "$1" > "$work/out.txt" 2> "$work/err.txt" || true
  t1=$(date +%s.%N)
  PGPASSWORD="$ZAV_PG_ADMIN_PASSWORD" psql -X -q -h "$ZAV_PG_SERVER" -p "$ZAV_PG_PORT" -U "$ZAV_PG_ADMIN" \
    -d "$ZAV_PG_DATABASE" -c "alter role $ZAV_PG_USER reset log_min_duration_statement"
  tail -n +"$((from + 1))" "$ZAV_PG_DIR/server.log" > "$work/where.log"
  python3 "$srcdir/bench/pushdown/where.py" "$work/where.log" "$(echo "$t1 - $t0" | bc)" "$ZAV_PG_USER" \
    ${ZAV_CMP_LIST:+--list}
}
# row NAME STEP_TEXT: the step on loc.cmp, td.cmp (pushed down) and tn.cmp (read into the host),
# then where the time of the pushed-down run goes. A KORVA step (OUT in its text names its
# OUTEST= data set) is first run once on each with OUTEST= (CSV, in work), and the estimates of
# the three runs must agree before anything is timed; the timed runs are the step without OUTEST= (for whose fit statistics a
# pushed-down step reads the table, as the procedure reads the rows for OUTEST= after the fit).
row() {
  local name=$1 step=$2 l p n k
  for k in l:loc p:td n:tn; do
    local s=${step//DS/${k#*:}.cmp}
    case $step in *OUT*)
      local c=${s//OUT/o.est_${k%%:*}}
      printf "%s\n%s\nlibname o csv \"%s\";\n%s\n" "$lib" "$nolib" "$work" "$c" > "$work/check.zav"
      "$build/bin/zav" run "$work/check.zav" > "$work/out.txt" 2> "$work/err.txt" &&
        ! grep -q "ended with completion code [1-9]" "$work/out.txt" "$work/err.txt" ||
        { echo "$work/check.zav failed:" >&2; cat "$work/out.txt" "$work/err.txt" >&2; exit 1; }
      s=${s// outest=OUT/} ;;
    esac
    printf "%s\n%s\n%s\n" "$lib" "$nolib" "$s" > "$work/${k%%:*}.zav"
  done
  case $step in *OUT*)
    python3 "$srcdir/bench/pushdown/same_est.py" 1e-8 "$name: local copy, pushed down, read into the host" \
      "$work/est_l.csv" "$work/est_p.csv" "$work/est_n.csv" ;;
  esac
  l=$(median3 "$work/l.zav"); p=$(median3 "$work/p.zav"); n=$(median3 "$work/n.zav")
  printf "| %s | %s | %s | %s |\n" "$name" "$(cell "$l")" "$(cell "$p")" "$(cell "$n")"
  where "$work/p.zav"
}
echo "rows: $rows"
for s in $ZAV_CMP_STEPS; do
  case $s in
  read)
    export PGPASSWORD="$ZAV_PG_PASSWORD"
    c=$(zav_median3 "$work/out.txt" "$work/err.txt" psql -X -q -h "$ZAV_PG_SERVER" -p "$ZAV_PG_PORT" -U "$ZAV_PG_USER" \
        -d "$ZAV_PG_DATABASE" -c "\\copy cmp to '"'"'/dev/null'"'"'")
    printf "%s\n%s\ndata _null_; set tn.cmp; run;\n" "$lib" "$nolib" > "$work/r.zav"
    r=$(median3 "$work/r.zav"); r=${r%,*}
    printf "%s\ndata _null_; set loc.cmp; run;\n" "$lib" > "$work/r0.zav"
    r0=$(median3 "$work/r0.zav"); r0=${r0%,*}
    echo "psql \\copy to /dev/null: ${c%,*} s; DATA step reading the TERADATA table: $r s (of a local copy: $r0 s)"
    echo "| step | local copy | TERADATA table, push-down | TERADATA table, no push-down |"
    echo "|---|---|---|---|" ;;
  tirn) row "PROC TIRN" "proc tirn data=DS catalog=work.t; class a yb; var x1 x2 x3 x4; target yb; run;" ;;
  ls) row "least squares" "proc korva data=DS tirncat=loc.c outest=OUT; class a; model yi = a x1 x2 x3 x4; run;" ;;
  logit) row "binary logit" "proc korva data=DS tirncat=loc.c outest=OUT; class a yb; model yb = a x1 x2 x3 x4; run;" ;;
  # The nominal step names its technique: the default differs in memory (quasi-Newton from 40
  # parameters) and in the database (Newton-Raphson), and the three runs do the same work.
  nominal) row "nominal" "proc korva data=DS tirncat=loc.c outest=OUT; class a yn; model yn = a x1 x2 x3 x4 / link=glogit; nloptions technique=nrridg; run;" ;;
  esac
done
echo "load after: $(cut -d" " -f1-3 /proc/loadavg)"
'
