#!/usr/bin/env bash
# Builds the whole tree, tests included, with sanitizers and runs every test; any report
# fails the run. Usage: tools/test-sanitizers.sh [asan|tsan|all]  (default: all)
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer, in build-asan/
#   tsan: ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
which=${1:-all}
eval "user_flags=(${CMAKE_FLAGS:-})"  # cmake arguments as `make` passes them, quotes kept

run() {  # name, build directory, sanitizers
  local name=$1 dir=$2 sanitize=$3
  echo "== $name: building in $dir"
  # The sanitizer flags come from VYX_SANITIZE, on top of the user's CXXFLAGS and CMAKE_FLAGS.
  tools/configure.sh . "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_SANITIZE="$sanitize" \
    "${user_flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $name: testing"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
case $which in
  asan) run asan build-asan address,undefined ;;
  tsan) run tsan build-tsan thread ;;
  all) run asan build-asan address,undefined; run tsan build-tsan thread ;;
  *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;;
esac
