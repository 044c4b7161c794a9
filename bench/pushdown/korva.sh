#!/usr/bin/env bash
# One likelihood evaluation of a 1,000,000-row binary logit in the database (zav_korva) against
# the procedure's evaluator on the same rows; prints both times, the split of the pushed-down
# time between the database and the client, and the ratio. Say the load (uptime) with a timing.
#   bench/pushdown/korva.sh [BUILD_DIR] [ROWS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
rows="${2:-1000000}"
cmake --build "$build" -j3 --target korva_pushdown_bench zavpg zav_runtime >/dev/null
uptime
"$here/scripts/pgtest.sh" run "$build/lib/pgsql/libzavpg.so" "$build/share/zav/pgsql/zavpg.sql.in" -- \
    "$build/bin/korva_pushdown_bench" "$rows"
