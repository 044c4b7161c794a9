# Timing of zav programs for the bench scripts; sourced (. "$here/../lib/timing.sh"), POSIX sh.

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
