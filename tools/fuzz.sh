#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan in build-fuzz/ and runs
# each for FUZZ_SECONDS (default 60), all at once. Each starts from its kept corpus in
# fuzz/corpus/<target>/ and grows a working copy in build-fuzz/corpus/<target>/; a
# finding is saved as build-fuzz/findings/<target>-crash-* and fails the run.
# With --merge, runs nothing: folds the working copies into the kept corpora instead,
# minimised (see "Fuzzing" in README.md).
# Usage: tools/fuzz.sh [--merge] [target...]   (default: every target of fuzz/CMakeLists.txt)
# Longer runs: FUZZ_SECONDS=3600 tools/fuzz.sh format_cells
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
merge=0
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
fi
targets=("$@")
# The one list of targets is the foreach of fuzz/CMakeLists.txt.
[ ${#targets[@]} -gt 0 ] ||
  read -r -a targets <<<"$(sed -n 's/^foreach(target \(.*\))$/\1/p' fuzz/CMakeLists.txt)"
dir=build-fuzz

eval "user_flags=(${CMAKE_FLAGS:-})"  # cmake arguments as `make` passes them, quotes kept

# libFuzzer needs clang; the fuzzing and sanitizer flags come from the two options, on top
# of the user's CXXFLAGS and CMAKE_FLAGS. The notation's length bound is taken at 16 KiB
# rather than 4 MiB: deep shared values reach it in microseconds instead of seconds.
CXX=clang++ tools/configure.sh . "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVYX_SANITIZE=address,undefined -DVYX_LIBFUZZER=ON -DVYX_TESTS=OFF -DVYX_CLI=OFF \
  -DVYX_BOUND_AFTER=16384 "${user_flags[@]}"
cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# A quarantine of 32 MB still holds the blocks freed over many inputs (format_cells caps
# an input's heap at 1 MB more); the default 256 MB only grows the fuzzers' memory.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:quarantine_size_mb=32
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Options every run and merge shares. Slow inputs get less of the fuzzer's attention.
# format_cells reaches all it reaches with inputs of a few hundred bytes (64 cells at
# most); grown to 4 KiB, they cost it a third of its speed within minutes.
options() {
  local t=$1
  echo -timeout=20 -rss_limit_mb=2560 -entropic_scale_per_exec_time=1
  [ "$t" = format_cells ] && echo -max_len=600
  [ -f "fuzz/$t.dict" ] && echo "-dict=fuzz/$t.dict"
  return 0
}

if [ $merge = 1 ]; then
  # Hand-written seeds (any name but a 40-digit hash) stay; the rest of the kept corpus is
  # what the seeds, the old corpus and the working copy give, minimised by libFuzzer.
  for t in "${targets[@]}"; do
    kept=fuzz/corpus/$t fresh=$dir/merge/$t
    rm -rf "$fresh"
    mkdir -p "$fresh" "$kept" "$dir/corpus/$t"
    find "$kept" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$fresh" \;
    # shellcheck disable=SC2046
    "$dir/fuzz/fuzz_$t" -merge=1 $(options "$t") "$fresh" "$kept" "$dir/corpus/$t" \
      >"$dir/merge_$t.log" 2>&1 ||
      { echo "fuzz_$t: merge failed (log $dir/merge_$t.log)" >&2; exit 1; }
    find "$kept" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    find "$fresh" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec cp {} "$kept" \;
    echo "fuzz_$t: $kept holds $(find "$kept" -type f | wc -l) inputs," \
      "$(cat "$kept"/* | wc -c) bytes"
  done
  exit 0
fi

mkdir -p "$dir/findings"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "fuzz/corpus/$t"
  # shellcheck disable=SC2046
  "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" \
    $(options "$t") -print_final_stats=1 -artifact_prefix="$dir/findings/$t-" \
    >"$dir/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz_$t.log")
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$dir/fuzz_$t.log" | tail -1)
    echo "fuzz_$t: no finding in ${seconds}s, ${runs:-?} executions" \
      "($(( ${runs:-0} / seconds ))/s), ${cov:-cov: ?}"
  else
    status=1
    echo "fuzz_$t: FINDING (log $dir/fuzz_$t.log)" >&2
    grep -E "ERROR|SUMMARY|Test unit written" "$dir/fuzz_$t.log" >&2 || tail -20 "$dir/fuzz_$t.log" >&2
  fi
done
exit $status
