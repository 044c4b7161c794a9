#!/usr/bin/env bash
# The database server's processor time of each pushed-down step (the PROC TIRN, least-squares
# and binary-logit steps of compare.sh, on the same table of ROWS rows, default 1,000,000): the
# server's backends and parallel workers are the postmaster's children, so its children's
# processor time (user + system, /proc/PID/stat) grows by what a run of the step cost the server
# once its sessions have ended. Medians of 3 runs, alternating the steps; also the step's elapsed
# time. Run it with the build of the code to compare (BUILD_DIR): the same script before and after
# a change of the server extension or of the SQL the push-down writes. The load is printed.
#
#   bench/pushdown/server_cpu.sh [BUILD_DIR] [ROWS]
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
. "$src/bench/lib/common.sh"
zav_pushdown_run "$src" "${1:-$src/build}" "${2:-1000000}" '
zav_pushdown_data bench_cpu "(case when 0.4 * ((i * 37) % 1001) / 100.0 - 0.2 * ((i * 13) % 97) / 10.0 + ((i * 7) % 12) * 0.1 + ((i * 7919) % 997) / 250.0 > 2 then 1 else 0 end)" "a y" "x1 x2 x3 x4"
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
echo "rows: $rows   load before: $(cut -d" " -f1-3 /proc/loadavg)"
pm=$(head -1 "$ZAV_PG_DIR/data/postmaster.pid")
tck=$(getconf CLK_TCK)
# children: the processor seconds of the postmaster'"'"'s ended children.
children() { awk -v t="$tck" "{ print (\$16 + \$17) / t }" "/proc/$pm/stat"; }
declare -A steps=(
  [tirn]="proc tirn data=td.bench_cpu catalog=work.t; class a y; var x1 x2 x3 x4; target y; run;"
  [ls]="proc korva data=td.bench_cpu tirncat=loc.c; class a; model x4 = a x1 x2 x3; run;"
  [logit]="proc korva data=td.bench_cpu tirncat=loc.c; class a y; model y = a x1 x2 x3 x4; run;")
declare -A cpu wall
for i in 1 2 3; do
  for s in tirn ls logit; do
    printf "%s\n%s\n" "$lib" "${steps[$s]}" > "$work/$s.zav"
    c0=$(children); t0=$(date +%s.%N)
    "$build/bin/zav" run "$work/$s.zav" > "$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
    t1=$(date +%s.%N)
    grep -q "ended with completion code [1-9]" "$work/out.txt" && { cat "$work/out.txt"; exit 1; }
    sleep 0.2
    cpu[$s]="${cpu[$s]:-} $(echo "$(children) - $c0" | bc)"
    wall[$s]="${wall[$s]:-} $(echo "$t1 - $t0" | bc)"
  done
done
med() { echo $1 | tr " " "\n" | sort -n | sed -n 2p; }
for s in tirn ls logit; do
  printf "%-6s server processor %6.2f s   elapsed %5.2f s\n" "$s" "$(med "${cpu[$s]}")" "$(med "${wall[$s]}")"
done
echo "load after: $(cut -d" " -f1-3 /proc/loadavg)"
'
