#!/usr/bin/env bash
# A file-size limit (ulimit -f) once killed zav with SIGXFSZ ("File size limit exceeded", status
# 153) and no ERROR. A write past the limit is a write error now, as on a full disk: an ERROR
# that says the file is too large, the outputs of the step (or the file an export replaces) as
# they were, exit status 3 for zav run and 2 for the other commands.
#   file_size_limit_test.sh ZAV   (ZAV: the runner, bin/zav of the build)
set -uo pipefail
zav="$1"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
fail() { echo "FAILED: $1" >&2; exit 1; }
# A run that ended with exit status 0 wrote no ERROR line.
clean_at_zero() { ! grep -q "^ERROR" "$t/out.txt" || fail "$1: exit status 0 after: $(grep "^ERROR" "$t/out.txt")"; }
# Data sets of 10 and of 200,000 observations of four numbers (6.4 MB as a data set).
rows() { awk -v n="$1" 'BEGIN { print "y,g,x1,x2"; for (i = 0; i < n; i++) printf "%d,%d,%.4f,%d\n", i % 2, i % 5, i / 7, i * 3 }'; }
rows 10 > "$t/small.csv"
rows 200000 > "$t/big.csv"
limit=4000   # blocks of 1024 bytes: about 4 MB
prog() { printf "libname d '%s';\n%s\n" "$t" "$1" > "$t/p.zav"; }
# The files of the folder with their checksums (the temporaries of a step are hidden files).
files() { (cd "$t" && find . -type f ! -name p.zav ! -name '*.csv' ! -name out.txt | sort | xargs -r md5sum); }

# case ID STEP-FOR-SMALL STEP-FOR-BIG EXPECTED-ERROR: the step on the small data first (the
# earlier version of its outputs), then on the big data under the limit.
case_run() {
    local id="$1" small="$2" big="$3" want="$4"
    prog "$small"
    "$zav" run "$t/p.zav" > "$t/out.txt" 2>&1 || fail "$id: the step on the small data failed: $(cat "$t/out.txt")"
    clean_at_zero "$id: the step on the small data"
    local before status
    before="$(files)"
    prog "$big"
    (ulimit -f "$limit"; exec "$zav" run "$t/p.zav") > "$t/out.txt" 2>&1
    status=$?
    [ "$status" -eq 3 ] || fail "$id: exit status $status, not 3: $(cat "$t/out.txt")"
    grep -qxF "$want" "$t/out.txt" || fail "$id: no line '$want' in: $(cat "$t/out.txt")"
    [ "$(files)" = "$before" ] || fail "$id: the outputs changed or a temporary stayed: $(files)"
}
case_run data-step "data d.out; set d.small; run;" "data d.out; set d.big; run;" \
    "ERROR: line 2, column 6: The data set D.OUT cannot be written: File too large."
case_run tirn-out \
    "proc tirn data=d.small catalog=d.summ out=d.coded; class g; var x1 x2; target y; run;" \
    "proc tirn data=d.big catalog=d.summ out=d.coded; class g; var x1 x2; target y; run;" \
    "ERROR: line 2, column 41: The data set D.CODED cannot be written: File too large."

# zav export (and import): the file or data set replaced stays as it was, exit status 2.
echo "an earlier export" > "$t/export.csv"
(ulimit -f "$limit"; exec "$zav" --lib d="$t" export d.big "$t/export.csv") > "$t/out.txt" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "export: exit status $status, not 2: $(cat "$t/out.txt")"
grep -qxF "ERROR: The CSV file cannot be written: File too large." "$t/out.txt" || fail "export: $(cat "$t/out.txt")"
[ "$(cat "$t/export.csv")" = "an earlier export" ] || fail "export: the earlier file was changed"
[ -z "$(find "$t" -name '.export*')" ] || fail "export: a temporary stayed"
"$zav" --lib d="$t" import "$t/small.csv" d.imp > "$t/out.txt" 2>&1 || fail "import of the small data: $(cat "$t/out.txt")"
clean_at_zero "import of the small data"
before="$(files)"
(ulimit -f "$limit"; exec "$zav" --lib d="$t" import "$t/big.csv" d.imp) > "$t/out.txt" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "import: exit status $status, not 2: $(cat "$t/out.txt")"
grep -q "^ERROR: .*File too large\.$" "$t/out.txt" || fail "import: $(cat "$t/out.txt")"
[ "$(files)" = "$before" ] || fail "import: the data set changed or a temporary stayed"
echo "file-size limit: all cases passed"
