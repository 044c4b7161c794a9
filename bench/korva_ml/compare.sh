# KORVA's binary logit step against R's glm.fit, statsmodels' Logit (Newton) and, where
# scikit-learn is installed, its LogisticRegression (newton-cholesky, no penalty) on the same
# n x p data; the peers on one thread, KORVA on 1, 2, 4 and 8 threads (CPUCOUNT=), and with
# OUTEST= (the fit statistics of the training data) on the fewest and the most of them.
# Usage: bench/korva_ml/compare.sh [BUILD_DIR] [N] [P] [THREADS...]   (default 1000000 x 50 on
# 1 2 4 8 threads; prints every time, the ratio to the best peer and the speed-up over one
# thread). The KORVA time is the whole step (reading the data set, the training pass, the fit,
# the tables), measured as the median of three runs of the step; the peers' are the fit alone.
# KORVA fits the data set coded by PROC TIRN (class values as level numbers), whose training
# pass reads the records in blocks on the step's threads; on the most threads it also fits the
# plain data set (class values as formatted texts), whose records are read one by one.
# Beside the elapsed times the processor times (user and system, all threads) are given for one
# thread: on a loaded machine they vary far less than the elapsed ones; print the load with them.
# Data and programs live in a temporary directory (mode 0700) removed at the end.
# OPENBLAS_NUM_THREADS=1 keeps the peers on one thread; a KORVA step that runs threads of its
# own holds the BLAS library on one thread itself, whatever the environment says.
# Measured 2026-12-15 on the shared machine (load 9 to 28, elapsed times not comparable): perf
# record of the step on 1,000,000 x 50, 8 threads: the host's checksum of each block on its first
# read 28% of the samples, the fit passes' BLAS (the Hessian's rank-k updates and matrix-vector
# products) about 20%, the training pass's rows and crossproducts about 14%, the logit terms
# (exp, log) about 8%. Instructions of the step on 100,000 x 50, one thread (callgrind): 974
# million before the training pass took plain rows from the values read and the logit pass its
# exponentials by blocks, 757 million after.
# Measured 2026-12-17 (load 13 to 28 on 8 processors: elapsed times not comparable), the step with
# OUTEST= on one thread: before its training statistics came from the fit's rows, 50,000 x 50
# took 929 million instructions against 498 million without OUTEST= (callgrind; the second read
# of the data set rebuilt every design row), 300,000 x 50 741 ms of processor time against 617 ms
# (medians of five, perf task-clock); after, 521 million instructions (+4.6%) and 555 ms against
# 536 ms; this script at 300,000 x 50: processor time 0.520 s with OUTEST= against 0.490 s.
set -e
build=${1:-build}
n=${2:-1000000}
p=${3:-50}
if [ $# -ge 3 ]; then shift 3; else shift $#; fi
counts=${*:-1 2 4 8}
here=$(dirname "$0")
. "$here/../lib/common.sh"
zav_bench_start zavkorvaml
zav_bench_data "out=b.coded" "$here/make_data.R" "$n" "$p"
# ours T [DATA [OPTIONS]]: the median of three runs of the step on T threads (DATA: b.coded;
# OPTIONS further options of the procedure statement), then a comma and the median processor time
# of the three.
ours() {
    cat > "$dir/fit.zav" <<PROG
libname b '$dir';
options cpucount=$1;
proc korva data=${2:-b.coded} tirncat=b.cat noprint ${3:-}; class y; model y = $vars; run;
PROG
    local t
    t=$(zav_median3 /dev/null "$dir/log.txt" "$build/bin/zav" run "$dir/fit.zav")
    grep -q "completion code 0" "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    echo "$t"
}
oursall=""
for t in $counts; do oursall="$oursall $t:$(ours "$t")"; done
most=$(echo $counts | tr ' ' '\n' | sort -n | tail -1)
plain=$(ours "$most" b.d)
# The step with OUTEST= (its training statistics) on the fewest and the most threads.
least=$(echo $counts | tr ' ' '\n' | sort -n | head -1)
estleast=$(ours "$least" b.coded "outest=b.est")
estmost=$(ours "$most" b.coded "outest=b.est")
rout=$(Rscript "$here/glm_fit.R" "$dir/d.csv" 3)
r=$(echo "$rout" | awk '/^R_MEDIAN/ {print $2}')
rc=$(echo "$rout" | awk '/^R_CPU/ {print $2}')
py=$(/usr/bin/python3 "$here/py_fit.py" "$dir/d.csv" 3)
sm=$(echo "$py" | awk '/^SM_MEDIAN/ {print $2}')
sk=$(echo "$py" | awk '/^SK_MEDIAN/ {print $2}')
smc=$(echo "$py" | awk '/^SM_CPU/ {print $2}')
skc=$(echo "$py" | awk '/^SK_CPU/ {print $2}')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v all="$oursall" -v plain="$plain" -v most="$most" -v least="$least" -v estleast="$estleast" -v estmost="$estmost" -v r="$r" -v sm="$sm" -v sk="$sk" -v n="$n" -v p="$p" \
    -v rc="$rc" -v smc="$smc" -v skc="$skc" 'BEGIN {
    best = r; name = "R glm.fit"
    if (sm != "" && sm < best) { best = sm; name = "statsmodels Logit" }
    if (sk != "" && sk < best) { best = sk; name = "scikit-learn newton-cholesky" }
    printf "%d x %d, one thread: R glm.fit %.3f s", n, p, r
    if (sm != "") printf "; statsmodels Logit %.3f s", sm
    if (sk != "") printf "; scikit-learn newton-cholesky %.3f s", sk
    printf "\nbest peer: %s\n", name
    k = split(all, runs, " ")
    for (i = 1; i <= k; i++) {
        split(runs[i], tv, "[:,]")
        if (i == 1) { one = tv[2]; onecpu = tv[3] }
        printf "KORVA step on %d thread(s): %.3f s: ratio to the best peer %.3f, speed-up over %s thread(s) %.2f\n",
               tv[1], tv[2], tv[2] / best, runs[1] + 0, one / tv[2]
    }
    for (i = 1; i <= k; i++) {
        split(runs[i], tv, "[:,]")
        if (tv[1] == least) el = estleast; else if (tv[1] == most) el = estmost; else continue
        split(el, ev, ",")
        printf "KORVA step with OUTEST= on %d thread(s): %.3f s: %+.1f%% over the step without it, ratio to the best peer %.3f; processor time %.3f s against %.3f s (%+.1f%%)\n",
               tv[1], ev[1], 100 * (ev[1] / tv[2] - 1), ev[1] / best, ev[2], tv[3], 100 * (ev[2] / tv[3] - 1)
        if (least == most) break
    }
    split(plain, pv, ",")
    printf "KORVA step on the plain data set (records read one by one), %d thread(s): %.3f s: ratio to the best peer %.3f\n",
           most, pv[1], pv[1] / best
    bestc = rc; cname = "R glm.fit"
    if (smc != "" && smc < bestc) { bestc = smc; cname = "statsmodels Logit" }
    if (skc != "" && skc < bestc) { bestc = skc; cname = "scikit-learn newton-cholesky" }
    printf "processor time, one thread: R glm.fit %.3f s", rc
    if (smc != "") printf "; statsmodels Logit %.3f s", smc
    if (skc != "") printf "; scikit-learn newton-cholesky %.3f s", skc
    printf "; KORVA step %.3f s: ratio to the best peer (%s) %.3f\n", onecpu, cname, onecpu / bestc }'
