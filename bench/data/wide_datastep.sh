#!/bin/sh
# The DATA step on data sets of many variables, as the user runs it: a copy of a one-row data set
# (`data b.copy; set b.wide; run;`) of 5,000, 10,000 and 20,000 numeric variables, and a DATA
# step reading a one-row CSV file of 100,000 columns (`data b.c; set c.wide; run;` through a CSV
# library) against `zav import` of the same file into a data set (the same columns, read by the
# CSV reader alone) and pandas' read_csv of it. The step's own time is the one its completion
# line prints; every time is the median of three whole processes (elapsed s / processor s).
# The copies are checked first: `zav export` of the copy equals that of its input, and the
# 100,000-column step's data set equals the import's; the script stops when one does not.
# Usage: bench/data/wide_datastep.sh [BUILD_DIR]
# Elapsed times are only comparable on an idle machine: the load is printed before and after.
#
# perf record of the 5,000-variable copy before (2026-12-17): the host's descriptors of every
# variable remade at each new output variable 37%, the variable names compared one by one
# (findColumn's table answered only names it already held: every new variable missed it and
# was looked for name by name) 25%, the layout copied at each new variable 9%: time in the square
# of the variables. Now a new variable at the end of an output without rows is added alone (its
# place, descriptor, blank and pending row), the table answers misses too, and the DATA step
# finds a second variable of one name through a set.
# Figures (the step's seconds; the process's elapsed / processor seconds; medians of 3):
#   before, as reported: copy of 5,000 variables 1.5 s, 10,000 5.1 s, 20,000 22 s; the
#     100,000-column CSV file did not finish in 120 s. Measured here before (2026-12-17, load 64
#     on 8 processors, one run): the copy of 20,000 variables 364 s elapsed, 30.7 s processor.
#   after, this script (2026-12-18, load 42.8 before and 42.4 after on 8 processors): copy of
#     5,000 variables step 0.11 s, process 0.19 / 0.10 s; 10,000: 0.22 s, 0.32 / 0.20 s; 20,000:
#     0.32 s, 0.46 / 0.30 s. The CSV file of 100,000 columns: step 2.48 s, process 2.59 / 2.04
#     s; zav import of it 1.12 / 0.78 s (DATA step / import 2.31); pandas read_csv 1.98 / 1.12 s.
#   The step's time grows with the variables in proportion (callgrind: 327 million instructions
#   for the whole 20,000-variable copy, about 16,000 per variable); the times above were taken
#   under that load and are longer than an idle machine's.
#   idle machine (2026-12-18 05:17, load 1.25 before and 1.19 after): copy of 5,000 variables step
#     0.06 s, process 0.08 / 0.06 s; 10,000: 0.11 s, 0.14 / 0.12 s; 20,000: 0.23 s, 0.26 / 0.23 s
#     (0.21 to 0.22 s in three more runs). The CSV file of 100,000 columns: step 1.19 s, process
#     1.23 / 1.21 s; zav import 0.49 / 0.47 s (2.54); pandas read_csv 0.43 / 0.42 s. The aim of
#     0.2 s for 20,000 variables is not met yet: perf of that copy shows the kernel's page faults
#     24% (memory touched as the column tables and descriptors grow), memmove 8%, malloc 4%.
# perf record of the 20,000-variable copy then (2026-12-18): the time went to making the tables
# of the variables, not to using them. The kernel's page faults 24-33% (13,200 in the process:
# the tables of the columns and of the stored variables of the output grown by reallocation, the
# input's columns copied twice, a host descriptor of 224 bytes made for every column of the input
# and of the output, every fresh page mapped by its own fault), memmove 7-13% (the moves of those
# reallocations), malloc 8% (a node per name in the tables of names), the step's variables 5%
# (a copy of each, an ordered map of names). Now the tables are reserved once their count is
# known and their pages mapped in one call, the input's columns stay as they are without KEEP=,
# DROP= and RENAME=, a host descriptor is made when first asked for (the DATA step asks for
# none), names are found through one flat table of numbers (no allocation per name), and an
# input of one row runs without a block of data vectors: 1,160 page faults in the process.
#   before and after, this script on the same machine one after the other (2026-12-18 08:03,
#     load 4.7 before and 4.0 after): copy of 5,000 variables step 0.06 s -> 0.03 s (process
#     0.10 / 0.07 s -> 0.07 / 0.04 s); 10,000: 0.12 -> 0.06 s (0.16 / 0.12 -> 0.10 / 0.07 s);
#     20,000: 0.22 -> 0.11 s (0.25 / 0.22 -> 0.16 / 0.12 s). The CSV file of 100,000 columns:
#     step 1.56 -> 0.55 s (process 1.62 / 1.59 -> 0.59 / 0.57 s); zav import of it 0.38 / 0.35 s
#     (DATA step / import 1.57); pandas read_csv 0.51 / 0.50 s. Eleven runs of each build of the
#     20,000-variable copy taken in turn (load 3.6): the step's median 0.22 s -> 0.10 s (0.09 to
#     0.14 s), processor 0.23 -> 0.11 s; perf stat: task-clock 252 -> 97 ms, 13,201 -> 1,159
#     page faults.
# Idle machine (2026-12-18 08:27, load 1.1 before and after), this script: copy of 5,000
# variables step 0.03 s (process 0.06 / 0.04 s), 10,000 0.06 s (0.09 / 0.07 s), 20,000 0.11 s
# (0.15 / 0.09 s): linear, and within the aim of 0.2 s at 20,000. The CSV file of 100,000
# columns: step 0.53 s (0.57 / 0.54 s), zav import 0.31 / 0.29 s (1.82), pandas read_csv 0.49 /
# 0.47 s.
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
zav_bench_start zavwide

# make_csv FILE N: a header of N names v1..vN and one row of numbers.
make_csv() {
    python3 -c "
import sys
n = int(sys.argv[2])
with open(sys.argv[1], 'w') as f:
    f.write(','.join('v%d' % i for i in range(1, n + 1)) + '\n')
    f.write(','.join(str((i * 7919) % 1000 / 8) for i in range(1, n + 1)) + '\n')
" "$1" "$2"
}

# show TIMES: "ELAPSED / PROCESSOR s" of a line of zav_median3 (with a step's seconds first when
# it has a third field).
show() {
    echo "$1" | awk -F, '{ if (NF > 2) printf "step %.2f s; ", $3; printf "process %.2f / %.2f s", $1, $2 }'
}

# step_seconds: the awk program that prints the seconds of the DATA step's completion line.
step_seconds='/DATA step ended with completion code/ { gsub(/[()]/, ""); print $(NF - 1) }'

# same_export A B: the two data sets of library b export to the same CSV text.
same_export() {
    "$build/bin/zav" --lib b="$dir" export "b.$1" "$dir/$1.out.csv" 2> /dev/null
    "$build/bin/zav" --lib b="$dir" export "b.$2" "$dir/$2.out.csv" 2> /dev/null
    cmp -s "$dir/$1.out.csv" "$dir/$2.out.csv" || { echo "b.$1 and b.$2 differ" >&2; exit 1; }
}

for n in 5000 10000 20000; do
    make_csv "$dir/w$n.csv" $n
    "$build/bin/zav" --lib b="$dir" import "$dir/w$n.csv" "b.w$n" 2> /dev/null
    printf "libname b '%s';\ndata b.c%s; set b.w%s; run;\n" "$dir" $n $n > "$dir/copy$n.zav"
    "$build/bin/zav" run "$dir/copy$n.zav" 2> "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    same_export "w$n" "c$n"
    t=$(zav_median3_part "$step_seconds" "$dir/out.txt" "$dir/err.txt" sh -c "'$build/bin/zav' run '$dir/copy$n.zav' 2>&1")
    echo "copy of $n variables: $(show "$t")"
done

n=100000
make_csv "$dir/wide.csv" $n
printf "libname b '%s';\nlibname c csv '%s';\ndata b.c; set c.wide; run;\n" "$dir" "$dir" > "$dir/csv.zav"
"$build/bin/zav" run "$dir/csv.zav" 2> "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
"$build/bin/zav" --lib b="$dir" import "$dir/wide.csv" b.i 2> /dev/null
same_export c i
t=$(zav_median3_part "$step_seconds" "$dir/out.txt" "$dir/err.txt" sh -c "'$build/bin/zav' run '$dir/csv.zav' 2>&1")
i=$(zav_median3 "$dir/out.txt" "$dir/err.txt" "$build/bin/zav" --lib b="$dir" import "$dir/wide.csv" b.i)
p=$(zav_median3 "$dir/out.txt" "$dir/err.txt" python3 -c "import pandas, sys; pandas.read_csv(sys.argv[1])" "$dir/wide.csv")
echo "DATA step reading the CSV file of $n columns: $(show "$t")"
echo "zav import of it: $(show "$i"); pandas read_csv: $(show "$p")"
echo "DATA step / import (elapsed): $(echo "$t $i" | awk -F'[, ]' '{ printf "%.2f", $1 / $4 }')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
