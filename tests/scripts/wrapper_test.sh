#!/usr/bin/env bash
# ./zav's build check: with a current stamp it runs the runner without any build tool or package
# query; a change of a source, a new or a removed file brings a build, whose log goes under the
# build directory. Runs on a copy of the wrapper in a scratch tree with stand-ins for cmake,
# dpkg-query and the runner that note each call.
set -euo pipefail
src="$1"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/tree/scripts" "$t/tree/host" "$t/fake"
cp "$src/zav" "$t/tree/zav" && chmod +x "$t/tree/zav"
cp "$src/scripts/setup.sh" "$t/tree/scripts/setup.sh"
echo "int x;" > "$t/tree/host/a.cpp"
calls="$t/calls"
cat > "$t/fake/cmake" <<EOS
#!/usr/bin/env bash
echo "cmake \$*" >> "$calls"
echo "building"
if [ "\$1" = "-S" ]; then mkdir -p "\$4" && touch "\$4/CMakeCache.txt"; fi
if [ "\$1" = "--build" ]; then mkdir -p "\$2/bin" && printf '#!/bin/sh\necho "runner \$*"\n' > "\$2/bin/zav" && chmod +x "\$2/bin/zav"; fi
EOS
cat > "$t/fake/dpkg-query" <<EOS
#!/usr/bin/env bash
echo "dpkg-query" >> "$calls"
echo "install ok installed"
EOS
chmod +x "$t/fake/cmake" "$t/fake/dpkg-query"
export PATH="$t/fake:$PATH"
fail() { echo "FAILED: $1" >&2; exit 1; }
# case: run the wrapper, then check what it called and said.
case_() {
    local id="$1" want_build="$2"
    rm -f "$calls"
    local out
    out="$(cd / && "$t/tree/zav" --version 2>"$t/err")" || fail "$id: the wrapper failed: $(cat "$t/err")"
    [ "$out" = "runner --version" ] || fail "$id: the runner was not run: $out"
    if [ "$want_build" = yes ]; then
        grep -q "cmake --build" "$calls" 2>/dev/null || fail "$id: no build"
    else
        [ ! -e "$calls" ] || fail "$id: a current build ran: $(cat "$calls")"
        [ ! -s "$t/err" ] || fail "$id: a current build said: $(cat "$t/err")"
    fi
    [ ! -e "$t/tree/build.log" ] || fail "$id: build.log left in the checkout"
}
case_ first-build yes
grep -q "first build in build: configuring and compiling" "$t/err" || fail "first-build: not told: $(cat "$t/err")"
[ -s "$t/tree/build/build.log" ] || fail "first-build: no build/build.log"
case_ current no
sleep 1.1   # file times of a second's resolution
touch "$t/tree/host/a.cpp"
case_ changed-source yes
grep -q "the sources changed since the last build; building" "$t/err" || fail "changed-source: not told"
case_ current-again no
sleep 1.1
rm "$t/tree/host/a.cpp"
case_ removed-file yes
sleep 1.1
mkdir -p "$t/tree/tests" && echo x > "$t/tree/tests/t.cpp"
case_ test-file-only no
echo "wrapper build check: all cases passed"
