# What the bench scripts share: their scratch folder and data sets, the timing of zav programs,
# and the tables of the in-database ones. Sourced (. "$here/../lib/common.sh"), POSIX sh.

# zav_bench_start NAME: the scratch folder dir (/tmp/NAMEXXXXXX, mode 0700), removed when the
# script ends; the BLAS library and OpenMP of the peers on one thread; the load printed.
zav_bench_start() {
    dir=$(mktemp -d "/tmp/$1XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# zav_bench_data TIRN_OPTIONS MAKER [ARG...]: the data of `Rscript MAKER $dir/d.csv ARG...` (a
# class target y first, then the inputs) as the data set b.d of the library b ($dir), with its
# summary catalog b.cat written by PROC TIRN (TIRN_OPTIONS, if any, after CATALOG=); vars is
# set to the inputs. Reads build and dir.
zav_bench_data() {
    _zd_tirn=${1:+ $1}
    _zd_maker=$2
    shift 2
    Rscript "$_zd_maker" "$dir/d.csv" "$@"
    vars=$(head -1 "$dir/d.csv" | cut -d, -f2- | tr ',' ' ')
    cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
proc tirn data=b.d catalog=b.cat$_zd_tirn; class y; var $vars; target y; run;
PROG
    "$build/bin/zav" run "$dir/tirn.zav" > /dev/null
}

# zav_median3 OUT ERR COMMAND [ARG...]: run the command three times, its standard output into the
# file OUT and its error output into ERR (the last run's are kept), and print the median elapsed
# time, a comma and the median processor time (user + system over all its threads), in seconds.
# A failing run is not an error here: the caller reads OUT or ERR for the run's outcome.
zav_median3() {
    zav_median3_part "" "$@"
}

# zav_median3_part PROGRAM OUT ERR COMMAND [ARG...]: zav_median3 and, with an awk PROGRAM, a
# comma and a third field: the median over the three runs of the number PROGRAM prints first
# from the run's OUT (the time a process reports for a part of its work).
zav_median3_part() {
    _zm_prog=$1
    _zm_out=$2
    _zm_err=$3
    shift 3
    _zm_times=""
    _zm_cpus=""
    _zm_parts=""
    for _zm_i in 1 2 3; do
        _zm_s=$(date +%s.%N)
        /usr/bin/time -f "%U %S" -o "$_zm_err.time" "$@" > "$_zm_out" 2> "$_zm_err" || true
        _zm_e=$(date +%s.%N)
        _zm_times="$_zm_times $(echo "$_zm_e - $_zm_s" | bc)"
        _zm_cpus="$_zm_cpus $(tail -1 "$_zm_err.time" | awk '{print $1 + $2}')"
        [ -z "$_zm_prog" ] || _zm_parts="$_zm_parts $(awk "$_zm_prog" "$_zm_out" | head -1)"
    done
    rm -f "$_zm_err.time"
    _zm_line="$(echo $_zm_times | tr ' ' '\n' | sort -n | sed -n 2p),$(echo $_zm_cpus | tr ' ' '\n' | sort -n | sed -n 2p)"
    [ -z "$_zm_prog" ] || _zm_line="$_zm_line,$(echo $_zm_parts | tr ' ' '\n' | sort -g | sed -n 2p)"
    echo "$_zm_line"
}

# zav_korva_fit: the awk program (for zav_median3_part) that prints, from the listing of a PROC
# KORVA step with PERFORMANCE DETAILS, the step's time (the rows of its ScalableTiming table)
# less its passes over the data (the rows "Training data read" and, without a catalog,
# "Levelization"): the fit, to the hundredth of a second the table prints. Where the training
# read accumulates what the fit needs (the crossproducts of least squares), this is not the fit's
# whole cost: compare zav_korva_step there.
zav_korva_fit='/^Timing of Scalable Sections/ { on = 1; next }
on && /^---/ { rows = 1; next }
rows && NF == 0 { on = rows = 0; done = 1 }
rows { t += $NF; if ($1 == "Training" || $1 == "Levelization") r += $NF }
END { if (done || rows) print t - r }'

# zav_korva_step: the awk program that prints the step's time from the same table: every row
# summed (the levelization without a catalog, the training read with what it accumulates, the
# fit and the rest), the set-up before the levelization and the outputs after the table aside.
zav_korva_step='/^Timing of Scalable Sections/ { on = 1; next }
on && /^---/ { rows = 1; next }
rows && NF == 0 { on = rows = 0; done = 1 }
rows { t += $NF }
END { if (done || rows) print t }'

# zav_korva_median PROGRAM [AWK]: the median elapsed, processor and fit seconds (zav_korva_fit, or
# the awk program AWK) of three runs of the zav program PROGRAM, a KORVA step with PERFORMANCE
# DETAILS (listing in $dir/list.txt, log in $dir/log.txt); the script stops when the step did not
# end with code 0. zav runs as users run it: without the OPENBLAS_NUM_THREADS and
# OMP_NUM_THREADS that zav_bench_start sets for the peers (the step's CPUCOUNT= decides).
zav_korva_median() {
    _zk_line=$(zav_median3_part "${2:-$zav_korva_fit}" "$dir/list.txt" "$dir/log.txt" \
        env -u OPENBLAS_NUM_THREADS -u OMP_NUM_THREADS "$build/bin/zav" run "$1")
    grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    echo "$_zk_line"
}

# The in-database scripts run under scripts/pgtest.sh and read its ZAV_PG_ settings, and build,
# rows and work (their scratch folder).

# zav_pushdown_run SRC BUILD ROWS SCRIPT: the bash script SCRIPT run with a server of its own
# (SRC/scripts/pgtest.sh, the database extension of the build folder BUILD), under set -euo
# pipefail, with this file sourced, build (BUILD made absolute), rows (ROWS), work (a scratch
# folder, removed at the end) and lib (zav_pushdown_lib) set.
zav_pushdown_run() {
    _zp_src=$1
    _zp_build=$(cd "$2" && pwd)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    "$_zp_src/scripts/pgtest.sh" run "$_zp_build/lib/pgsql/libzavpg.so" "$_zp_build/share/zav/pgsql/zavpg.sql.in" -- \
        bash -c 'set -euo pipefail
build=$1; rows=$2; work=$3
. "$4/bench/lib/common.sh"
zav_pushdown_lib
'"$4" bench "$_zp_build" "$3" "$work" "$_zp_src"
}

# zav_pushdown_lib: sets lib to the LIBNAME statements of the database (td, SQLGENERATION=DBMS)
# and of the folder work (loc).
zav_pushdown_lib() {
    lib="libname td teradata server=\"$ZAV_PG_SERVER\" port=$ZAV_PG_PORT user=$ZAV_PG_USER password=\"$ZAV_PG_PASSWORD\" database=$ZAV_PG_DATABASE sqlgeneration=dbms;
libname loc \"$work\";"
}

# zav_pushdown_data TABLE Y CLASS VARS: the table TABLE of rows rows in the database, with a
# class input a of 12 levels, interval inputs x1 to x4 and the target y, the SQL expression Y of
# the row number i; its local copy loc.TABLE and that copy's summary catalog loc.c (PROC TIRN
# with CLASS CLASS and VAR VARS), which serves both. Reads lib (zav_pushdown_lib).
zav_pushdown_data() {
    cat > "$work/make.zav" <<PROG
$lib
proc sql; connect to teradata (server="$ZAV_PG_SERVER" port=$ZAV_PG_PORT user=$ZAV_PG_USER password="$ZAV_PG_PASSWORD" database=$ZAV_PG_DATABASE);
execute (create table $1 as select chr((65 + (i * 7) % 12)::int) as a, ((i * 37) % 1001) / 100.0 - 5 as x1,
  ((i * 13) % 97) / 10.0 as x2, ((i * 11) % 89) / 9.0 as x3, ((i * 17) % 83) / 8.0 as x4,
  $2 as y
  from generate_series(1::bigint, $rows) as g(i)) by teradata;
execute (analyze $1) by teradata;
create table loc.$1 as select * from connection to teradata (sel a, x1, x2, x3, x4, y from $1);
quit;
proc tirn data=loc.$1 catalog=loc.c; class $3; var $4; target y; run;
PROG
    "$build/bin/zav" run "$work/make.zav" > /dev/null
}

# zav_pushdown_log_statements: the server logs the duration of every statement of the user from
# here on (zav_pushdown_statements reads them).
zav_pushdown_log_statements() {
    PGPASSWORD="$ZAV_PG_ADMIN_PASSWORD" psql -X -q -h "$ZAV_PG_SERVER" -p "$ZAV_PG_PORT" -U "$ZAV_PG_ADMIN" \
        -d "$ZAV_PG_DATABASE" -c "alter role $ZAV_PG_USER set log_min_duration_statement = 0"
    _zp_from=$(wc -l < "$ZAV_PG_DIR/server.log")
}

# zav_pushdown_statements PATTERN: the count and the seconds of the statements logged since
# zav_pushdown_log_statements whose text starts with PATTERN.
zav_pushdown_statements() {
    tail -n +"$((_zp_from + 1))" "$ZAV_PG_DIR/server.log" | grep -o "duration: [0-9.]* ms  statement: $1" |
        awk '{ s += $2; n += 1 } END { printf "%d %.3f", n, s / 1000 }'
}
