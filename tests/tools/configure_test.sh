#!/usr/bin/env bash
# tools/configure.sh on a small project: a changed flag reconfigures, a flag taken away
# is gone, unchanged flags leave the build folder alone.
# Usage: configure_test.sh SOURCE_DIR
set -euo pipefail
configure=$(cd "$1" && pwd)/tools/configure.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$scratch/src"
cat >"$scratch/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(probe NONE)
file(WRITE ${CMAKE_BINARY_DIR}/probe.txt "flag=${PROBE_FLAG};cxxflags=${CMAKE_CXX_FLAGS}")
file(WRITE ${CMAKE_BINARY_DIR}/environment.txt "$ENV{CXXFLAGS}\n$ENV{LDFLAGS}\n")
CMAKE
build=$scratch/build
probe() { cat "$build/probe.txt"; }

"$configure" "$scratch/src" "$build" -DPROBE_FLAG=one >/dev/null
[ "$(probe)" = "flag=one;cxxflags=" ] || fail "first: $(probe)"

touch -d '2000-01-01' "$build/probe.txt"
"$configure" "$scratch/src" "$build" -DPROBE_FLAG=one >/dev/null
[ "$(stat -c %Y "$build/probe.txt")" = "$(date -d '2000-01-01' +%s)" ] ||
  fail "unchanged flags configured again"

"$configure" "$scratch/src" "$build" -DPROBE_FLAG=two >/dev/null
[ "$(probe)" = "flag=two;cxxflags=" ] || fail "changed: $(probe)"

"$configure" "$scratch/src" "$build" >/dev/null
[ "$(probe)" = "flag=;cxxflags=" ] || fail "taken away: $(probe)"

CXXFLAGS=-O1 "$configure" "$scratch/src" "$build" "-DCMAKE_CXX_FLAGS=-g -O0" >/dev/null
[ "$(probe)" = "flag=;cxxflags=-g -O0" ] || fail "quoted argument: $(probe)"
# What cmake reads from the environment: CPPFLAGS before CXXFLAGS; with the distribution's
# flags, dpkg-buildflags' hardened ones before the user's, and a change of them reconfigures.
environment() { tr '\n' '|' <"$build/environment.txt"; }
CPPFLAGS=-DPROBE CXXFLAGS=-O1 "$configure" "$scratch/src" "$build" >/dev/null
[ "$(environment)" = "-DPROBE -O1||" ] || fail "CPPFLAGS: $(environment)"
if command -v dpkg-buildflags >/dev/null; then
  CPPFLAGS=-DPROBE CXXFLAGS=-O1 LDFLAGS=-Wl,-O1 env -u DEB_BUILD_MAINT_OPTIONS \
    "$configure" --distribution-flags "$scratch/src" "$build" >/dev/null
  [[ "$(environment)" == *-D_FORTIFY_SOURCE=*-fstack-protector-strong*" -DPROBE -O1|"*-z,relro*-z,now*" -Wl,-O1|" ]] ||
    fail "distribution flags: $(environment)"
fi
echo "configure: ok"
