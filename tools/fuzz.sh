#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan in build-fuzz/ and runs
# each for FUZZ_SECONDS (default 60), all at once. Each starts from its seed corpus in
# fuzz/corpus/<target>/ and grows a working copy in build-fuzz/corpus/<target>/; a
# finding is saved as build-fuzz/findings/<target>-crash-* and fails the run.
# Usage: tools/fuzz.sh [target...]   (targets: format_cells unhex quote format_diff; default: all)
# Longer runs: FUZZ_SECONDS=3600 tools/fuzz.sh format_cells
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(format_cells unhex quote format_diff)
dir=build-fuzz

eval "user_flags=(${CMAKE_FLAGS:-})"  # cmake arguments as `make` passes them, quotes kept

# libFuzzer needs clang; the fuzzing and sanitizer flags come from the two options, on top
# of the user's CXXFLAGS and CMAKE_FLAGS.
CXX=clang++ tools/configure.sh . "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVYX_SANITIZE=address,undefined -DVYX_LIBFUZZER=ON -DVYX_TESTS=OFF -DVYX_CLI=OFF \
  "${user_flags[@]}"
cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$dir/findings"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$dir/findings/$t-" \
    >"$dir/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz_$t.log")
    echo "fuzz_$t: no finding in ${seconds}s, ${runs:-?} executions"
  else
    status=1
    echo "fuzz_$t: FINDING (log $dir/fuzz_$t.log)" >&2
    grep -E "ERROR|SUMMARY|Test unit written" "$dir/fuzz_$t.log" >&2 || tail -20 "$dir/fuzz_$t.log" >&2
  fi
done
exit $status
