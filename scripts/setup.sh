# Shared by ./zav and ./run_tests.sh: install what the build needs (Debian packages) when it is
# missing, then configure and build. Sourced, not run.

# The checkout is the folder above this file's (found without starting a process: ./zav runs
# this on every call).
zav_here="${BASH_SOURCE[0]}"
[[ "$zav_here" == */* ]] && zav_here="${zav_here%/*}" || zav_here="."
[[ "$zav_here" == /* ]] || zav_here="$PWD/$zav_here"
zav_here="${zav_here//\/.\//\/}"
zav_here="${zav_here%/.}"
case "$zav_here" in
    */scripts) ZAV_ROOT="${zav_here%/scripts}" ;;
    *) ZAV_ROOT="$zav_here/.." ;;
esac
[ -n "$ZAV_ROOT" ] || ZAV_ROOT=/
unset zav_here
ZAV_PACKAGES=(cmake g++ make pkg-config libopenblas-dev libgtest-dev libgmock-dev libbenchmark-dev
              libxml2-dev libsqlite3-dev python3 postgresql-15 postgresql-server-dev-15 libpq-dev)
# What the runner and its modules are built from (tests and benchmarks are not needed to run).
ZAV_RUNTIME_SOURCES=(CMakeLists.txt cmake scripts host numeric frame design fitting results codegen indb
                     pushdown binning docs)

zav_install_packages() {
    local missing=()
    for p in "${ZAV_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "zav: installing ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
}

# zav_runtime_current DIR: true when DIR holds a runner built by zav_build after the last change
# of any runtime source (a file or folder under ZAV_RUNTIME_SOURCES newer than the stamp; adding,
# removing or renaming a file changes its folder). Costs a few milliseconds: no build tool runs.
zav_runtime_current() {
    local stamp="$ZAV_ROOT/$1/.runtime-built"
    [ -f "$stamp" ] && [ -x "$ZAV_ROOT/$1/bin/zav" ] || return 1
    local src=()
    for s in "${ZAV_RUNTIME_SOURCES[@]}"; do [ -e "$ZAV_ROOT/$s" ] && src+=("$ZAV_ROOT/$s"); done
    [ -z "$(find "${src[@]}" -newer "$stamp" -print -quit 2>/dev/null)" ]
}

# zav_build DIR [cmake arguments...] [-- build targets...]: configure once, then build. The
# output goes to DIR/build.log; a build of everything or of zav_runtime leaves the stamp that
# zav_runtime_current reads. One build at a time per DIR.
zav_build() {
    local dir="$1"; shift
    local cargs=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do cargs+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift
    targets=("$@")
    local bdir="$ZAV_ROOT/$dir"
    local log="$bdir/build.log"
    mkdir -p "$bdir"
    local lock
    exec {lock}>"$bdir/.build-lock"
    flock "$lock"
    # The stamp takes the time the build starts: a source changed during the build is newer.
    local next="$bdir/.runtime-built.$$"
    touch "$next"
    if [ ! -f "$bdir/CMakeCache.txt" ]; then
        echo "zav: first build in $dir: configuring and compiling (several minutes; the log is $log)" >&2
        if ! cmake -S "$ZAV_ROOT" -B "$bdir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cargs[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            echo "zav: configuring failed; the whole output is in $log" >&2
            rm -f "$next"; exec {lock}>&-
            return 1
        fi
    fi
    local targs=()
    for t in "${targets[@]}"; do targs+=(--target "$t"); done
    if ! cmake --build "$bdir" -j "$(nproc)" "${targs[@]}" >>"$log" 2>&1; then
        grep -E "error|Error" "$log" | head -n 40 >&2
        echo "zav: the build failed; the whole output is in $log" >&2
        rm -f "$next"; exec {lock}>&-
        return 1
    fi
    if [ ${#targets[@]} -eq 0 ] || [ "${targets[*]}" = "zav_runtime" ]; then
        mv -f "$next" "$bdir/.runtime-built"
    else
        rm -f "$next"
    fi
    exec {lock}>&-
}
