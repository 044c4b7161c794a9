# Shared by ./zav and ./run_tests.sh: install what the build needs (Debian packages) when it is
# missing, then configure and build. Sourced, not run.

ZAV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZAV_PACKAGES=(cmake g++ make pkg-config libopenblas-dev libgtest-dev libgmock-dev libbenchmark-dev
              libxml2-dev libsqlite3-dev)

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

# zav_build DIR [cmake arguments...] [-- build targets...]: configure once, then build.
zav_build() {
    local dir="$1"; shift
    local cargs=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do cargs+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift
    targets=("$@")
    local log="$ZAV_ROOT/$dir.log"
    if [ ! -f "$ZAV_ROOT/$dir/CMakeCache.txt" ]; then
        echo "zav: configuring $dir" >&2
        if ! cmake -S "$ZAV_ROOT" -B "$ZAV_ROOT/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cargs[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            return 1
        fi
    fi
    local targs=()
    for t in "${targets[@]}"; do targs+=(--target "$t"); done
    if ! cmake --build "$ZAV_ROOT/$dir" -j "$(nproc)" "${targs[@]}" >"$log" 2>&1; then
        grep -E "error|Error" "$log" | head -n 40 >&2
        echo "zav: the build failed; the whole output is in $log" >&2
        return 1
    fi
}
