#!/bin/sh
# KORVA's likelihood steps on one thread and on eight (OPTIONS CPUCOUNT=): the binary logit, the
# ordinal (cumulative logit) and the nominal (generalized logit) model on the same n x p data,
# each on the data set coded by PROC TIRN (class values as level numbers, its catalog), on the
# plain data set with that catalog (class values as texts) and on the plain data set without a
# catalog (the levels found by the step itself); the logit also on the plain data set with the
# target as the number 1 or 0 and its catalog ("numeric").
# Usage: bench/korva_ml/threads.sh [BUILD_DIR] [N] [P] [KINDS...]   (default 1000000 x 50, the
# kinds logit ordinal nominal; the shapes users asked about: 400000 20 and 1000000 16). The step
# writes OUTEST=, as users run it. Prints per model and data set the median elapsed time and the
# median processor time (user and system, all threads) of three runs of the whole step on one
# and on the most threads, and the speed-up. The machine's load is printed before and after: on
# a loaded machine the processor times vary far less than the elapsed ones.
# Data and programs live in a temporary directory (mode 0700) removed at the end.
# Measured 2026-12-16 on the shared machine (load 15 to 28 on 8 processors: elapsed times are
# not comparable, processor times are), 1,000,000 x 50, 8 threads, elapsed (processor): before
# the plain data set was read in blocks, logit coded 2.92 s (1.94 s), plain 8.63 s (3.46 s);
# nominal coded 3.30 s (3.97 s), plain 7.61 s (5.94 s). After: logit coded 3.79 s (2.43 s),
# plain 4.72 s (3.56 s); nominal coded 3.86 s (3.87 s), plain 3.85 s (4.98 s).
# Measured 2026-12-16 (load 9 to 17 on 8 processors), without a catalog, 1 thread -> 8 threads,
# elapsed (processor): before the threads formatted the class values themselves, logit 2.016 s
# (1.78 s) -> 1.556 s (2.00 s), 1.30x; ordinal 2.384 s -> 1.729 s, 1.38x; nominal 3.376 s ->
# 2.037 s, 1.66x. After: logit 1.477 s (1.47 s) -> 0.425 s (1.91 s), 3.47x; ordinal 1.740 s ->
# 0.894 s, 1.95x (0.44 s in runs alone at load 8); nominal 3.332 s -> 0.807 s, 4.13x.
# Measured 2026-12-17 (load 1.4), logit 1,000,000 x 50, the target the number 1 or 0 with its
# catalog: before its class values were formatted on the threads (the line read, as IOMODE=LINE
# still gives it) 2.08 s on one thread, 1.62 s on eight (1.28x); after 1.296 s (1.25 s) -> 0.308 s
# (1.60 s), 4.20x. Same run: coded 3.71x, plain 4.03x, no catalog 3.50x.
set -e
build=${1:-build}
n=${2:-1000000}
p=${3:-50}
if [ $# -ge 3 ]; then shift 3; else shift $#; fi
kinds=${*:-logit ordinal nominal}
most=8
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvathr
# step T DATA CATALOG MODELOPT: the median elapsed and processor times of the step on T threads.
step() {
    cat > "$dir/fit.zav" <<PROG
libname b '$dir';
options cpucount=$1;
proc korva data=$2 $3 outest=b.oe noprint; class y; model y = $vars$4; run;
PROG
    t=$(zav_median3 /dev/null "$dir/log.txt" "$build/bin/zav" run "$dir/fit.zav")
    grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    echo "$t"
}
for kind in $kinds; do
    opt=""
    case $kind in
        logit) Rscript "$here/make_data.R" "$dir/d.csv" "$n" "$p" ;;
        ordinal) Rscript "$here/make_data_cat.R" "$dir/d.csv" "$n" "$p" ordinal ;;
        nominal) Rscript "$here/make_data_cat.R" "$dir/d.csv" "$n" "$p" nominal; opt=" / link=mlogit" ;;
    esac
    vars=$(head -1 "$dir/d.csv" | cut -d, -f2- | tr ',' ' ')
    cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
proc tirn data=b.d catalog=b.cat out=b.coded; class y; var $vars; target y; run;
PROG
    "$build/bin/zav" run "$dir/tirn.zav" > /dev/null
    datas="coded plain nocatalog"
    if [ "$kind" = logit ]; then
        # The binary target as the number 1 or 0 (a class variable that is a number: each
        # thread formats its values and finds them in the catalog).
        sed '1!s/^e,/1,/; 1!s/^n,/0,/' "$dir/d.csv" > "$dir/dn.csv"
        cat > "$dir/tirnn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.dn; set c.dn; run;
proc tirn data=b.dn catalog=b.catn; class y; var $vars; target y; run;
PROG
        "$build/bin/zav" run "$dir/tirnn.zav" > /dev/null
        datas="$datas numeric"
    fi
    for data in $datas; do
        case $data in
            coded) ds=b.coded; cat="tirncat=b.cat" ;;
            plain) ds=b.d; cat="tirncat=b.cat" ;;
            nocatalog) ds=b.d; cat="" ;;
            numeric) ds=b.dn; cat="tirncat=b.catn" ;;
        esac
        one=$(step 1 "$ds" "$cat" "$opt")
        many=$(step $most "$ds" "$cat" "$opt")
        awk -v k="$kind" -v d="$data" -v one="$one" -v many="$many" -v m="$most" -v n="$n" -v p="$p" 'BEGIN {
            split(one, a, ","); split(many, b, ",")
            printf "%s %d x %d, %s: 1 thread %.3f s (processor %.3f s), %d threads %.3f s (processor %.3f s): speed-up %.2f\n",
                   k, n, p, d, a[1], a[2], m, b[1], b[2], a[1] / b[1] }'
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
