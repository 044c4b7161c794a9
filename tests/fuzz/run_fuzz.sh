#!/usr/bin/env bash
# Build the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and run the statement parser's, the CSV reader's and the program reader's (which reads the
# DATA steps of a program with the DATA step's parser too) for a bounded time each over their
# seeds, among them names and tokens of every length.
# A crash, a sanitizer report or an input that runs longer than 10 seconds fails (exit 1); the
# input that did it is kept in build-fuzz/artifacts/. Without a clang that can build fuzz
# targets the run is skipped (exit 0).
#
#   ZAV_FUZZ_SECONDS   seconds per target (default 60)
#   ZAV_FUZZ_CC / ZAV_FUZZ_CXX   the compilers (default clang / clang++)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root="$(pwd)"
seconds="${ZAV_FUZZ_SECONDS:-60}"
cc="${ZAV_FUZZ_CC:-clang}"
cxx="${ZAV_FUZZ_CXX:-clang++}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A compiler that can build a fuzz target at all?
if ! command -v "$cc" >/dev/null 2>&1 || ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz: no $cxx here; the fuzz targets are skipped"
    exit 0
fi
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
    >"$work/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
    echo "fuzz: $cxx cannot build fuzz targets (no libFuzzer); the fuzz targets are skipped"
    exit 0
fi

build="$root/build-fuzz"
mkdir -p "$build"
log="$build/fuzz-build.log"
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "fuzz: configuring build-fuzz"
    if ! CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_FUZZ=ON \
            -DZAV_SANITIZE=ON -DZAV_BENCH=OFF >"$log" 2>&1; then
        tail -n 40 "$log"
        exit 1
    fi
fi
echo "fuzz: building the fuzz targets"
if ! cmake --build "$build" -j "$(nproc)" --target zav_fuzz >"$log" 2>&1; then
    grep -E "error|Error" "$log" | head -n 40
    echo "fuzz: the build failed; the whole output is in $log"
    exit 1
fi

mkdir -p "$build/artifacts"
status=0
run() {   # run TARGET SEEDS...: a fresh corpus in $work, the seeds only read
    local target="$1"
    shift
    local corpus="$work/$target"
    mkdir -p "$corpus"
    echo "fuzz: $target for ${seconds} s"
    if ! ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
            -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$corpus" "$@" \
            >"$work/$target.log" 2>&1; then
        tail -n 60 "$work/$target.log"
        echo "fuzz: $target failed; the input is in $build/artifacts/"
        status=1
        return
    fi
    grep -E "stat::(number_of_executed_units|new_units_added)" "$work/$target.log" | sed "s/^/fuzz: $target /"
}
run parse_fuzz "$root/tests/fuzz/parse_seeds" "$root/tests/host_parse/malformed"
run csv_fuzz "$root/tests/fuzz/csv_seeds"
run program_fuzz "$root/tests/fuzz/program_seeds"
exit $status
