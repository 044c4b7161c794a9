# What the bench scripts share: their scratch folder and data sets, and the timing of zav
# programs. Sourced (. "$here/../lib/common.sh"), POSIX sh.

# zav_bench_start NAME: the scratch folder dir (/tmp/NAMEXXXXXX, mode 0700), removed when the
# script ends; the BLAS library and OpenMP of the peers on one thread; the load printed.
zav_bench_start() {
    dir=$(mktemp -d "/tmp/$1XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# zav_bench_data TIRN_OPTIONS MAKER [ARG...]: the data of `Rscript MAKER $dir/d.csv ARG...` (a
# class target y first, then the inputs) as the data set b.d of the library b ($dir), with its
# summary catalog b.cat written by PROC TIRN (TIRN_OPTIONS, if any, after CATALOG=); vars is
# set to the inputs. Reads build and dir.
zav_bench_data() {
    _zd_tirn=${1:+ $1}
    _zd_maker=$2
    shift 2
    Rscript "$_zd_maker" "$dir/d.csv" "$@"
    vars=$(head -1 "$dir/d.csv" | cut -d, -f2- | tr ',' ' ')
    cat > "$dir/tirn.zav" <<PROG
libname b '$dir';
libname c csv '$dir';
data b.d; set c.d; run;
proc tirn data=b.d catalog=b.cat$_zd_tirn; class y; var $vars; target y; run;
PROG
    "$build/bin/zav" run "$dir/tirn.zav" > /dev/null
}

# zav_median3 OUT ERR COMMAND [ARG...]: run the command three times, its standard output into the
# file OUT and its error output into ERR (the last run's are kept), and print the median elapsed
# time, a comma and the median processor time (user + system over all its threads), in seconds.
# A failing run is not an error here: the caller reads OUT or ERR for the run's outcome.
zav_median3() {
    _zm_out=$1
    _zm_err=$2
    shift 2
    _zm_times=""
    _zm_cpus=""
    for _zm_i in 1 2 3; do
        _zm_s=$(date +%s.%N)
        /usr/bin/time -f "%U %S" -o "$_zm_err.time" "$@" > "$_zm_out" 2> "$_zm_err" || true
        _zm_e=$(date +%s.%N)
        _zm_times="$_zm_times $(echo "$_zm_e - $_zm_s" | bc)"
        _zm_cpus="$_zm_cpus $(tail -1 "$_zm_err.time" | awk '{print $1 + $2}')"
    done
    rm -f "$_zm_err.time"
    echo "$(echo $_zm_times | tr ' ' '\n' | sort -n | sed -n 2p),$(echo $_zm_cpus | tr ' ' '\n' | sort -n | sed -n 2p)"
}
