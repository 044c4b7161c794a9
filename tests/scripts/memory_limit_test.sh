#!/usr/bin/env bash
# KORVA under address-space limits (ulimit -v) from too small to enough: every run that runs
# out of memory ends the step with "ERROR: Procedure KORVA ran out of memory." and code 1016
# (exit status 3), never with a silent 1016, an abort ("terminate called ...") or a run that
# never ends (the BLAS library once tried for ever to map a work buffer for each of the block
# read's threads); a limit with room enough ends well.
#   memory_limit_test.sh ZAV   (ZAV: the runner, bin/zav of the build)
set -uo pipefail
zav="$1"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
fail() { echo "FAILED: $1" >&2; exit 1; }
# A run that ended with exit status 0 wrote no ERROR line.
clean_at_zero() { ! grep -q "^ERROR" "$t/out.txt" || fail "$1: exit status 0 after: $(grep "^ERROR" "$t/out.txt")"; }
# 100,000 observations of a binary target, 30 numbers and two class variables (26 MB of CSV).
awk 'BEGIN { srand(2); printf "y"; for (k = 0; k < 30; k++) printf ",x%d", k; print ",g,h";
             for (i = 0; i < 100000; i++) { s = 0; line = "";
                 for (k = 0; k < 30; k++) { x = rand() * 2 - 1; if (k < 2) s += x; line = line sprintf(",%.5f", x) }
                 printf "%d%s,%s,%s\n", (s + rand() - 0.5 > 0), line, substr("abcdefgh", i % 8 + 1, 1), substr("pqrstuvwxyz", i % 11 + 1, 1) } }' \
    > "$t/wide.csv"
printf "libname d '%s';\nproc tirn data=d.wide catalog=d.summ; class g h; var x0-x29; target y; run;\n" "$t" > "$t/tirn.zav"
"$zav" run "$t/tirn.zav" > "$t/out.txt" 2>&1 || fail "PROC TIRN: $(cat "$t/out.txt")"
clean_at_zero "PROC TIRN"
printf "libname d '%s';\nproc korva data=d.wide tirncat=d.summ; class g h; model y = x0-x29 g h g*h / selection=stepwise; run;\n" \
    "$t" > "$t/korva.zav"
# Limits in MB: the data alone does not fit, the fit's memory does not, the work buffers of the
# BLAS library for the block read's threads do not, and enough.
for mb in 150 250 350 450 500 525 550 4096; do
    (ulimit -v $((mb * 1024)); exec timeout 300 "$zav" run "$t/korva.zav") > "$t/out.txt" 2>&1
    status=$?
    [ "$status" -ne 124 ] || fail "$mb MB: the run did not end: $(tail -5 "$t/out.txt")"
    ! grep -q "terminate called" "$t/out.txt" || fail "$mb MB: aborted: $(tail -5 "$t/out.txt")"
    case "$status" in
        0) grep -q "NOTE: PROCEDURE KORVA ended with completion code 0 " "$t/out.txt" || fail "$mb MB: $(cat "$t/out.txt")"
           clean_at_zero "$mb MB" ;;
        3) grep -A1 -xF "ERROR: Procedure KORVA ran out of memory." "$t/out.txt" |
               grep -q "^ERROR: PROCEDURE KORVA ended with completion code 1016 " ||
               fail "$mb MB: no ERROR that memory ran out before the step's end: $(grep -E 'ERROR|completion' "$t/out.txt")" ;;
        *) fail "$mb MB: exit status $status: $(grep -E 'ERROR|completion' "$t/out.txt")" ;;
    esac
    echo "$mb MB: exit status $status"
done
[ "$status" -eq 0 ] || fail "4096 MB: the fit did not end well"
echo "memory limits: all cases passed"
