#!/bin/sh
# KORVA's ordinal (cumulative logit) and nominal (generalized logit) steps against MASS::polr and
# nnet::multinom on the same n x p data, one thread each.
# Usage: bench/korva_ml/compare_cat.sh [BUILD_DIR] [N] [P]   (default 100000 x 20; prints the
# times and ratios of both models). The KORVA time is the whole step (reading the data set, the
# training pass, the fit, the tables), the median of three runs; R's is the fit alone, the median
# of three. Data and programs live in a temporary directory (mode 0700) removed at the end.
set -e
build=${1:-build}
n=${2:-100000}
p=${3:-20}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvacat
for kind in ordinal nominal; do
    Rscript "$here/make_data_cat.R" "$dir/$kind.csv" "$n" "$p" "$kind"
    vars=$(head -1 "$dir/$kind.csv" | cut -d, -f2- | tr ',' ' ')
    opt=""
    [ "$kind" = nominal ] && opt=" / link=mlogit"
    cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.$kind; set c.$kind; run;
proc tirn data=b.$kind catalog=b.cat$kind; class y; var $vars; target y; run;
PROG
    cat > "$dir/fit.zav" <<PROG
libname b '$dir';
proc korva data=b.$kind tirncat=b.cat$kind noprint; class y; model y = $vars$opt; run;
PROG
    "$build/bin/zav" run "$dir/tirn.zav" > /dev/null
    ours=$(zav_median3 /dev/null "$dir/log.txt" "$build/bin/zav" run "$dir/fit.zav")
    grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt"; exit 1; }
    ours=${ours%,*}
    peer=polr
    [ "$kind" = nominal ] && peer=multinom
    theirs=$(Rscript "$here/polr_multinom.R" "$dir/$kind.csv" 3 "$kind" | awk '/^R_MEDIAN/ {print $2}')
    awk -v a="$ours" -v b="$theirs" -v n="$n" -v p="$p" -v k="$kind" -v r="$peer" \
        'BEGIN { printf "%s %d x %d: KORVA step %.3f s, R %s %.3f s: ratio %.3f\n", k, n, p, a, r, b, a / b }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
