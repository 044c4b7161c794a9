#!/bin/sh
# KORVA's ordinal (cumulative logit) and nominal (generalized logit) steps against their peers on
# the same n x p data, on one thread and on eight: ordinal (three levels) against
# ordinal::clm (Newton with analytic derivatives, the strongest ordinal peer here), MASS::polr
# and statsmodels' OrderedModel (BFGS, numerical derivatives: kept as the Python reference, not a
# fast one); nominal (four levels unless LEVELS says) against scikit-learn's LogisticRegression
# (multinomial, lbfgs, no penalty), statsmodels' MNLogit (Newton) and nnet::multinom. KORVA's
# threads by OPTIONS CPUCOUNT=, the Python peers' by the BLAS library's and OpenMP's
# (OPENBLAS_NUM_THREADS, OMP_NUM_THREADS); R's peers (reading the CSV file with
# data.table::fread) run on one thread and are timed there only.
# Usage: bench/korva_ml/compare_cat.sh [BUILD_DIR] [N] [P] [KINDS] [PEERS] [LEVELS]   (default
# 100000 x 20, KINDS "ordinal nominal": "nominal" runs the nominal step alone; PEERS, when given
# and not "", the peers checked and timed: sk (scikit-learn), sm (statsmodels), R (polr or
# multinom), clm (ordinal::clm), e.g. "sk sm": nnet::multinom takes minutes on 1,000,000 x 50;
# LEVELS the target's levels of the nominal data, 4 by default)
# Before any timing the estimates are checked: KORVA's (OUTEST=) against each peer's, at most
# 1e-3 apart relative to the largest estimate, or the script stops with FAILED. KORVA stops at
# its default GCONV=1e-8: on 20,000 x 20 its ordinal estimates were 1e-6 off the peers', its
# nominal ones 2.1e-4 off (the peers' own, each to a tight tolerance, up to 4e-5 apart). The
# nominal step is also timed at the peers' precision ("matched"): NLOPTIONS GCONV=0
# ABSGCONV=1e-11, its estimates checked against scikit-learn's and statsmodels' at 2e-5. Then, each the median of three runs: whole process against whole
# process (zav running the step on the data set, against python loading the same numbers from
# an .npz file, R reading the CSV file, each fitting and writing its estimates), and fit against
# fit (KORVA's step time in its ScalableTiming table, PERFORMANCE DETAILS, less its training
# read, against the peer's own timing of its fit). The ratios are to the fastest peer timed on
# as many threads. The load is printed before and after: elapsed times are comparable only on
# an idle machine. Data and programs live in a temporary directory (mode 0700) removed at the end.
# Measured 2026-12-17, nominal 1,000,000 x 50 (three levels: 102 parameters, QUANEW), one
# thread, load 12 to 15 on 8 processors (elapsed times noisy; the machine has no instruction
# counters, so the instructions are callgrind's for the fit alone, zmlfit, on 100,000 x 50). Before
# the nominal pass read each row once for all response functions (row kernels, the block's
# exponentials at once, rows asked of memory ahead) and formed the Hessian at slopes 0 from one
# crossproducts update: fit 2.16 s at the default criteria, 2.37 s at matched precision, against
# scikit-learn's 2.89 s (ratios 0.75 and 0.82); 1.67 and 2.05 billion instructions. After: 1.26 s
# and 1.64 s (0.44 and 0.57); 1.02 and 1.29 billion. Per pass (processor, load about 11): -log L
# with its gradient 115 ms before, 65 to 80 ms after; the Hessian at the start 500 ms, 230 ms;
# at the estimates 500 ms, 430 ms (three rank updates of the BLAS library, unchanged). The same
# iterations and estimates: the listings are equal but for the last printed digit of one
# iteration's function change (7.6069E-06 against 7.6067E-06). Matched estimates 3.7e-6 from
# scikit-learn's, 6.3e-10 from statsmodels'. This script on the same size, load 10 to
# 13, after: one thread fit 1.00 s and 1.46 s matched against scikit-learn's 2.70 s (0.37, 0.54),
# whole process 0.32 and 0.42; eight threads fit 0.52 s and 0.68 s against 3.72 s.
# Measured 2026-12-17 on an idle machine (load 2.2 to 3.4), nominal 1,000,000 x 50 (three
# levels), peers "sk sm": one thread KORVA 1.567 s (fit 0.890 s) against scikit-learn lbfgs 3.572 s
# (2.073 s), 0.439 (0.429); at matched precision 1.907 s (1.120 s), 0.534 (0.540); eight threads
# 0.429 s (0.240 s) against 3.242 s (1.600 s), 0.132 (0.150), matched 0.146 (0.175).
# From 2026-12-18 the ordinal step meets ordinal::clm (about three times as fast as polr) and R
# reads with data.table::fread; the nominal data have four levels (the figures above are of
# three). Run on a shared machine (load 28 to 34 on 8 processors: elapsed times not comparable),
# 20,000 x 5, checks and peers only: ordinal estimates 1.2e-5 from clm's, polr's and
# statsmodels'; nominal (four levels) 2.5e-5 from multinom's; scikit-learn was not installed
# there (PEERS "sm R"). The aims are to be measured on an idle machine.
# From 2026-12-18 the script also prints the peak resident memory of one run of each (one
# thread) and, for the nominal step, the rate of its objective passes against the BLAS library's
# on the same products (bench/korva_ml/nominal_pass_bench, one thread, medians of processor
# time). Measured 2026-12-18 on a shared machine (load 4 to 11 on 8 processors: elapsed times not
# comparable; the idle-machine figures are still to be taken). Before: the gradient pass at 52%
# to 69% of the library's rate on 300,000 x 30 with six levels (71% to 90% with four; 103% on
# 1,000,000 x 50), the Hessian pass at 86% to 105%. The pass then worked out each row's softmax,
# terms and Hessian weights one row at a time (the division's latency, a scalar exponential for
# every row's largest predictor, the intercepts' sums through memory) and asked memory for the
# next block's rows. After (every row's softmax, terms and weights side by side, the
# exponentials' range tests by masks, no prefetch; the sums, listings and OUTEST= the same to the
# bit): gradient 66% to 79% with six levels, 95% with four, 95% to 162% on 1,000,000 x 50 (four
# and six levels); Hessian 99% to 123% (perf, 300,000 x 30, six levels: the pass's samples 24%
# fewer). Peak memory at 1,000,000 x 50 (one thread, the block read): 795 MiB before the read gave
# the mapped data set's pages back as the row cache took the rows, 418 MiB after (the rows' copy
# and a few blocks of the file). This script at 300,000 x 30, four levels (peers "sm":
# scikit-learn was not installed there): KORVA 155 MiB (the calling thread's read, below the
# block read's cut-offs, still maps the whole file: 108 MiB with PERFORMANCE THREADS FORCE)
# against statsmodels' 447 MiB; one thread 0.592 s (fit 0.330 s) against MNLogit's 13.5 s. Six
# levels, after: 156 MiB against 451 MiB; one thread 0.930 s (fit 0.720 s) against 17.0 s; the
# passes at 66% (gradient) and 107% (Hessian) of the library's rate in that run.
# Idle machine (2026-12-18 08:28 and 08:45, load 1.1 to 2.9, the load of the runs themselves),
# nominal, four levels, peers "sk sm" (scikit-learn installed):
#   1,000,000 x 50: one thread KORVA 2.220 s (fit 1.620 s) against scikit-learn lbfgs 3.705 s
#   (2.257 s), 0.599 (0.718); at matched precision 2.765 s (1.900 s), 0.746 (0.842); eight threads
#   0.779 s (0.380 s) against 3.333 s (2.057 s), 0.234 (0.185), matched 0.259 (0.233). Peak
#   memory on one thread: KORVA 434 MiB, scikit-learn 605 MiB, statsmodels 1,795 MiB. The passes
#   against the BLAS library on the same products, one thread: gradient 8.52 against 5.74 GFLOP/s
#   (148% of its rate), Hessian 19.71 against 17.88 GFLOP/s (110%).
#   300,000 x 30: one thread KORVA 0.630 s (fit 0.360 s) against scikit-learn 2.078 s (0.778 s),
#   0.303 (0.463); matched 0.718 s (0.450 s), 0.345 (0.579); eight threads 0.362 s (0.120 s)
#   against 1.788 s (0.682 s), 0.203 (0.176). Peak memory: KORVA 155 MiB, scikit-learn 207 MiB,
#   statsmodels 447 MiB. Passes: gradient 6.89 against 6.12 GFLOP/s (113%), Hessian 14.60 against
#   15.50 GFLOP/s (94%). Both aims (the passes at 60% of the library's rate at least, peak memory
#   at most the peer's) are met at both sizes. Matched estimates 2.2e-5 (300,000 x 30) and 1.3e-5
#   (1,000,000 x 50) from scikit-learn's, 7.4e-9 and 3.3e-8 from statsmodels'.
set -e
build=${1:-build}
n=${2:-100000}
p=${3:-20}
kinds=${4:-ordinal nominal}
only=${5:-}
levels=${6:-4}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvacat
# program T [STATEMENTS]: the step on T threads as $dir/fit.zav.
program() {
    cat > "$dir/fit.zav" <<PROG
libname b '$dir';
options cpucount=$1;
proc korva data=b.$kind tirncat=b.cat$kind noprint; class y; model y = $vars$opt;$2 performance details; run;
PROG
}
# ours T: the step on T threads: median elapsed, processor and fit seconds of three runs.
ours() {
    program "$@"
    local t
    t=$(zav_korva_median "$dir/fit.zav")
    echo "$t"
}
# peer NAME [T]: the command of the peer NAME; with T, its median elapsed, processor and fit
# seconds of three runs on T threads; with T "peak", its peak memory on one thread (MiB).
peer() {
    case $1 in
        R) set -- "$@" Rscript "$here/polr_multinom.R" "$dir/$kind.csv" "$kind" "$dir/$1.txt" ;;
        clm) set -- "$@" Rscript "$here/polr_multinom.R" "$dir/$kind.csv" clm "$dir/$1.txt" ;;
        *) set -- "$@" /usr/bin/python3 "$here/py_cat.py" "$dir/$kind.npz" "$kind-$1" "$dir/$1.txt" ;;
    esac
    local th=$2 t
    shift 2
    [ -n "$th" ] || { "$@"; return; }
    [ "$th" != peak ] || { peak "$@"; return; }
    t=$(OPENBLAS_NUM_THREADS=$th OMP_NUM_THREADS=$th zav_median3_part '$1 == "FIT" { print $2 }' "$dir/peer.txt" "$dir/peer.log" "$@")
    grep -q "^FIT" "$dir/peer.txt" || { cat "$dir/peer.log" >&2; exit 1; }
    echo "$t"
}
# peak COMMAND...: the peak resident memory of one run of the command, in MiB (the whole
# process: a mapped data set's pages count as they are touched).
peak() {
    /usr/bin/time -f "%M" -o "$dir/peak.txt" "$@" > /dev/null 2>&1 || true
    awk '{ m = $1 } END { printf "%.0f", m / 1024 }' "$dir/peak.txt"
}
tight=" nloptions gconv=0 absgconv=1e-11;"
for kind in $kinds; do
    lv=3
    [ "$kind" = nominal ] && lv=$levels
    Rscript "$here/make_data_cat.R" "$dir/$kind.csv" "$n" "$p" "$kind" "$lv"
    vars=$(head -1 "$dir/$kind.csv" | cut -d, -f2- | tr ',' ' ')
    /usr/bin/python3 "$here/../lib/csv_npz.py" "$dir/$kind.csv" "$dir/$kind.npz" -
    opt=""
    peers="clm R sm"
    [ "$kind" = nominal ] && opt=" / link=mlogit" && peers="sk sm R"
    [ -z "$only" ] || peers=$only
    cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.$kind; set c.$kind; run;
proc tirn data=b.$kind catalog=b.cat$kind; class y; var $vars; target y; run;
proc korva data=b.$kind tirncat=b.cat$kind noprint outest=c.est; class y; model y = $vars$opt; run;
PROG
    [ "$kind" = nominal ] && cat >> "$dir/tirn.zav" <<PROG
proc korva data=b.$kind tirncat=b.cat$kind noprint outest=c.estt; class y; model y = $vars$opt;$tight run;
PROG
    "$build/bin/zav" run "$dir/tirn.zav" > "$dir/tirn.log" 2>&1 || { cat "$dir/tirn.log" >&2; exit 1; }
    /usr/bin/python3 "$here/../scoring/estimates.py" "$dir/est.csv" "$dir/ours.txt"
    [ "$kind" = nominal ] && /usr/bin/python3 "$here/../scoring/estimates.py" "$dir/estt.csv" "$dir/ourst.txt"
    for q in $peers; do
        peer $q "" > /dev/null
        /usr/bin/python3 "$here/../lib/close.py" "$dir/ours.txt" "$dir/$q.txt" 1e-3 "$kind: KORVA's estimates against $q's"
        # scikit-learn's lbfgs stops short of the optimum that Newton's method reaches (tol=1e-10 left
        # it 2.2e-5 from KORVA's matched estimates on 300,000 x 30, four levels, where statsmodels'
        # Newton agrees to 7e-9): its check allows 5e-5.
        [ "$kind" = nominal ] && [ "$q" != R ] &&
            /usr/bin/python3 "$here/../lib/close.py" "$dir/ourst.txt" "$dir/$q.txt" "$([ "$q" = sk ] && echo 5e-5 || echo 2e-5)" \
                "$kind: KORVA's matched estimates against $q's"
    done
    for t in 1 8; do
        line="$(ours $t)"
        matched=""
        [ "$kind" = nominal ] && matched="$(ours $t "$tight")"
        for q in $peers; do
            { [ "$q" = R ] || [ "$q" = clm ]; } && [ $t != 1 ] && continue
            line="$line $q:$(peer $q $t)"
        done
        awk -v t=$t -v lv=$lv -v all="$line" -v k="$kind" -v n="$n" -v p="$p" -v matched="$matched" 'BEGIN {
            name["sk"] = "scikit-learn lbfgs"; name["R"] = (k == "ordinal" ? "MASS::polr" : "nnet::multinom"); name["clm"] = "ordinal::clm"
            name["sm"] = (k == "ordinal" ? "statsmodels OrderedModel" : "statsmodels MNLogit")
            m = split(all, r, " "); split(r[1], K, ",")
            printf "%s %d x %d, %d levels, %d thread(s), medians of 3, whole process (processor) / fit, seconds:\n", k, n, p, lv, t
            printf "  KORVA %.3f (%.3f) / %.3f", K[1], K[2], K[3]
            w = 0; f = 0
            for (i = 2; i <= m; i++) {
                split(r[i], q, ":"); split(q[2], P, ",")
                printf "; %s %.3f (%.3f) / %.3f", name[q[1]], P[1], P[2], P[3]
                if (w == 0 || P[1] < w) w = P[1]
                if (f == 0 || P[3] < f) f = P[3]
            }
            printf "\n  ratio to the fastest peer: whole process %.3f, fit %.3f\n", K[1] / w, K[3] / f
            if (matched != "") {
                split(matched, M, ",")
                printf "  KORVA at matched precision %.3f (%.3f) / %.3f, ratio: whole process %.3f, fit %.3f\n", M[1], M[2], M[3], M[1] / w, M[3] / f
            } }'
    done
    # Peak memory on one thread, KORVA at the default criteria against each peer.
    program 1
    line="KORVA $(peak env -u OPENBLAS_NUM_THREADS -u OMP_NUM_THREADS "$build/bin/zav" run "$dir/fit.zav") MiB"
    for q in $peers; do line="$line; $q $(peer $q peak) MiB"; done
    echo "$kind $n x $p, peak resident memory, one thread: $line"
    # The nominal fit's objective passes against the BLAS library on the same products, one
    # thread (bench/korva_ml/nominal_pass_bench.cpp: median processor times of three runs).
    if [ "$kind" = nominal ] && [ -x "$build/bin/nominal_pass_bench" ]; then
        OPENBLAS_NUM_THREADS=1 "$build/bin/nominal_pass_bench" "$n" "$p" "$lv" 3 | awk '
            /^ROWS/ { sub(/^ROWS /, ""); print "  passes on " $0 }
            /^PASS/ { printf "  %s pass: ours %.4f s (%.2f GFLOP/s), the BLAS library %.4f s (%.2f GFLOP/s): %.0f%% of its rate\n", $2, $3, $5, $4, $6, 100 * $7 }'
    fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
