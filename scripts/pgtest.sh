#!/usr/bin/env bash
# A PostgreSQL server of its own for the tests (and for trying TERADATA libraries by hand): a
# fresh cluster (initdb) in a temporary folder under /tmp, listening on a Unix socket in that
# folder only (no TCP), with the project's extension (zavpg) installed in its database and the
# tests' user made a member of zav_users (who may run the extension's functions). When
# run as root the server runs as the unprivileged system user zavpg (made when missing).
#
#   pgtest.sh start LIB SQL       start a server; LIB is libzavpg.so, SQL is zavpg.sql.in. Prints
#                                 the server's settings as shell assignments (ZAV_PG_DIR, ZAV_PG_SERVER,
#                                 ZAV_PG_PORT, ZAV_PG_USER, ZAV_PG_PASSWORD, ZAV_PG_DATABASE,
#                                 ZAV_PG_ADMIN, ZAV_PG_ADMIN_PASSWORD); they are also in DIR/env.
#   pgtest.sh stop DIR            stop the server of DIR and remove DIR
#   pgtest.sh guard DIR           wait until standard input is closed, then stop DIR (the test
#                                 fixture keeps a pipe open to it, so the server goes with the
#                                 tests however they end)
#   pgtest.sh run LIB SQL -- CMD  start, run CMD with the ZAV_PG_* settings exported, stop
#   pgtest.sh sql LIB SQL         the extension's SQL with LIB's path (to install it elsewhere:
#                                 pgtest.sh sql /path/libzavpg.so zavpg.sql.in | psql ... as a superuser)
#
# The server is set for speed, not safety (fsync off): it holds test data only.
set -euo pipefail

zav_pg_bin="$(pg_config --bindir)"
zav_pg_port=5432

# Run a command as the server's user (zavpg when we are root).
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u zavpg -- "$@"
    else
        "$@"
    fi
}

# The system user zavpg, made once (several test binaries may start servers at the same time).
ensure_user() {
    [ "$(id -u)" -eq 0 ] || return 0
    (
        flock 9
        id zavpg >/dev/null 2>&1 ||
            useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin zavpg
    ) 9>/tmp/.zavpg-user.lock
}

secret() { head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

sql_of() {  # LIB SQL
    sed "s|@ZAVPG_LIB@|$1|g" "$2"
}

psql_admin() {  # DB, then psql arguments; the admin password from the folder
    local dir="$ZAV_PG_DIR" db="$1"
    shift
    PGPASSWORD="$(cat "$dir/admin.pw")" "$zav_pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$zav_pg_port" \
        -U zav_admin -d "$db" "$@"
}

start() {  # LIB SQL
    local lib="$1" sqlin="$2"
    [ -r "$lib" ] || { echo "pgtest.sh: the extension $lib is missing (build it first)" >&2; exit 2; }
    [ -r "$sqlin" ] || { echo "pgtest.sh: the extension's SQL $sqlin is missing" >&2; exit 2; }
    ensure_user
    local dir
    dir="$(mktemp -d /tmp/zavpg-XXXXXX)"
    ZAV_PG_DIR="$dir"
    chmod 700 "$dir"
    mkdir "$dir/lib"
    cp "$lib" "$dir/lib/libzavpg.so"
    local apw upw
    apw="$(secret)"
    upw="$(secret)"
    ( umask 077; printf '%s\n' "$apw" >"$dir/admin.pw" )
    [ "$(id -u)" -eq 0 ] && chown -R zavpg:zavpg "$dir"
    if ! as_server "$zav_pg_bin/initdb" -D "$dir/data" -U zav_admin --pwfile="$dir/admin.pw" \
            --auth=scram-sha-256 --no-sync --no-instructions --no-locale -E UTF8 >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        exit 1
    fi
    local workers
    workers="$(nproc 2>/dev/null || echo 8)"
    [ "$workers" -ge 3 ] || workers=3
    [ "$workers" -le 32 ] || workers=32
    cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
port = $zav_pg_port
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 32MB
max_connections = 60
dynamic_shared_memory_type = posix
log_min_messages = warning
# Parallel query: a push-down query is one aggregate over the table (parallel safe, with
# combine and serialise functions), so the server fills its partial states in as many worker
# processes as the table's size earns, up to half the machine's cores. A table earns one more
# worker at each tripling of its size from 256kB; smaller ones (the tests' tables) stay on one
# process. (Each worker is a new process that maps the table's pages afresh: on a virtual
# machine whose page faults are slow, 1,000,000 rows of a few columns took longer in 6 workers
# than in 3 or 4.) A plain read of a table (SELECT of its
# columns, the host's COPY) stays serial whatever its size (Gather's cost per row), so rows
# still come in the table's order.
max_worker_processes = $workers
max_parallel_workers = $workers
max_parallel_workers_per_gather = $((workers / 2 > 2 ? workers / 2 : 2))
parallel_setup_cost = 100
min_parallel_table_scan_size = 256kB
EOF
    printf 'local all all scram-sha-256\n' >"$dir/data/pg_hba.conf"
    [ "$(id -u)" -eq 0 ] && chown zavpg:zavpg "$dir/data/pg_hba.conf"
    if ! as_server "$zav_pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -s start; then
        cat "$dir/server.log" >&2 || true
        rm -rf "$dir"
        exit 1
    fi
    # The tests' user, its database and its schema (its default database), and the extension.
    if ! { printf '%s\n' "CREATE ROLE zav_user LOGIN PASSWORD '$upw';" "CREATE DATABASE zav_user OWNER zav_user;" \
                  '\c zav_user' "CREATE SCHEMA zav_user AUTHORIZATION zav_user;"
           sql_of "$dir/lib/libzavpg.so" "$sqlin"
           printf '%s\n' "GRANT zav_users TO zav_user;"; } | psql_admin postgres -f - >"$dir/setup.log" 2>&1; then
        cat "$dir/setup.log" >&2
        stop "$dir"
        exit 1
    fi
    ( umask 077
      {
          printf 'ZAV_PG_DIR=%q\n' "$dir"
          printf 'ZAV_PG_SERVER=%q\n' "$dir"
          printf 'ZAV_PG_PORT=%q\n' "$zav_pg_port"
          printf 'ZAV_PG_USER=zav_user\n'
          printf 'ZAV_PG_PASSWORD=%q\n' "$upw"
          printf 'ZAV_PG_DATABASE=zav_user\n'
          printf 'ZAV_PG_ADMIN=zav_admin\n'
          printf 'ZAV_PG_ADMIN_PASSWORD=%q\n' "$apw"
      } >"$dir/env" )
    cat "$dir/env"
}

stop() {  # DIR
    local dir="$1"
    case "$dir" in /tmp/zavpg-*) ;; *) echo "pgtest.sh: $dir is not a test server's folder" >&2; exit 2 ;; esac
    [ -d "$dir" ] || return 0
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$zav_pg_bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 -s stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

case "${1:-}" in
    start)
        [ $# -eq 3 ] || { echo "usage: pgtest.sh start LIB SQL" >&2; exit 2; }
        start "$2" "$3"
        ;;
    stop)
        [ $# -eq 2 ] || { echo "usage: pgtest.sh stop DIR" >&2; exit 2; }
        stop "$2"
        ;;
    guard)
        [ $# -eq 2 ] || { echo "usage: pgtest.sh guard DIR" >&2; exit 2; }
        cat >/dev/null || true
        stop "$2"
        ;;
    run)
        [ $# -ge 5 ] && [ "$4" = "--" ] || { echo "usage: pgtest.sh run LIB SQL -- CMD..." >&2; exit 2; }
        lib="$2" sqlin="$3"
        shift 4
        settings="$(start "$lib" "$sqlin")"
        eval "$settings"
        trap 'stop "$ZAV_PG_DIR"' EXIT
        export ZAV_PG_DIR ZAV_PG_SERVER ZAV_PG_PORT ZAV_PG_USER ZAV_PG_PASSWORD ZAV_PG_DATABASE ZAV_PG_ADMIN \
               ZAV_PG_ADMIN_PASSWORD
        "$@"
        ;;
    sql)
        [ $# -eq 3 ] || { echo "usage: pgtest.sh sql LIB SQL" >&2; exit 2; }
        sql_of "$2" "$3"
        ;;
    *)
        echo "usage: pgtest.sh start LIB SQL | stop DIR | guard DIR | run LIB SQL -- CMD | sql LIB SQL" >&2
        exit 2
        ;;
esac
