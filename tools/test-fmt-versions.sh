#!/usr/bin/env bash
# The module and its suites built against the {fmt} of Debian 13 (trixie, 10.x) in
# build-fmt10/ and of sid (11.x) in build-fmt11/, fetched by tools/fetch-fmt.sh; the
# system's {fmt} (9.1 on Debian 12) is the main build's.
# Usage: tools/test-fmt-versions.sh [10|11]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
eval "user_flags=(${CMAKE_FLAGS:-})"  # cmake arguments as `make` passes them, quotes kept

majors=("$@")
[ $# -gt 0 ] || majors=(10 11)
status=0  # both versions are tried whatever the first gives
for major in "${majors[@]}"; do
  case $major in
    10) suite=trixie ;;
    11) suite=sid ;;
    *) echo "usage: $0 [10|11]..." >&2; exit 2 ;;
  esac
  fmt_dir=$(tools/fetch-fmt.sh "$suite")
  grep -q "^set(PACKAGE_VERSION \"$major\." "$fmt_dir/fmt-config-version.cmake" ||
    { echo "$suite's {fmt} is no longer $major.x: $fmt_dir" >&2; exit 1; }
  dir=build-fmt$major
  echo "== {fmt} $major.x of $suite: building in $dir"
  # What {fmt} reaches: the module, the unit and abi suites and the format fuzzers' corpora;
  # the rest is the main build's. No debug information: nothing here is debugged.
  tools/configure.sh . "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -Dfmt_DIR="$fmt_dir" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" -DVYX_CLI=OFF -DVYX_RELIABILITY=OFF \
    "${user_flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target fmt_corkrnl_plugin unit_tests abi_tests \
    fuzz_format_diff fuzz_format_cells
  echo "== {fmt} $major.x: testing"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -R '^(unit|abi|fuzz_format_(diff|cells)_corpus)$') ||
    status=1
done
exit $status
