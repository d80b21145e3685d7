#!/usr/bin/env bash
# Line and branch coverage of the kept fuzz corpora: builds the fuzz targets with clang's
# source-based coverage in build-coverage/ (as the fuzz build is configured, without
# sanitizers or libFuzzer: each target replays its corpus), replays fuzz/corpus/<target>
# for every target, and prints a coverage table for each file of format/, render/ and
# plugin/, then the lines no input reached of each FILE named.
# Usage: tools/fuzz-coverage.sh [FILE...]     e.g. tools/fuzz-coverage.sh format/field_reader.cpp
# FUZZ_TARGETS="format_cells quote" limits the targets replayed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
dir=build-coverage
read -r -a targets <<<"${FUZZ_TARGETS:-$(sed -n 's/^foreach(target \(.*\))$/\1/p' fuzz/CMakeLists.txt)}"

# The llvm tools that match the compiler: llvm-cov-14 beside clang 14.
major=$(clang++ -dumpversion | cut -d. -f1)
profdata=$(command -v "llvm-profdata-$major" || command -v llvm-profdata) ||
  { echo "fuzz-coverage: llvm-profdata not found (make fuzz-coverage installs it)" >&2; exit 1; }
cov=$(command -v "llvm-cov-$major" || command -v llvm-cov) ||
  { echo "fuzz-coverage: llvm-cov not found (make fuzz-coverage installs it)" >&2; exit 1; }

eval "user_flags=(${CMAKE_FLAGS:-})"
flags="-fprofile-instr-generate -fcoverage-mapping"
# The build runs an instrumented generator; its profile is of no interest.
export LLVM_PROFILE_FILE=$root/$dir/build-%p.profraw
CXX=clang++ CXXFLAGS="${CXXFLAGS:-} $flags" LDFLAGS="${LDFLAGS:-} -fprofile-instr-generate" \
  tools/configure.sh . "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_TESTS=OFF -DVYX_CLI=OFF \
  -DVYX_BOUND_AFTER=16384 "${user_flags[@]}"
cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"

rm -rf "$dir/profiles"
mkdir -p "$dir/profiles"
objects=()
for t in "${targets[@]}"; do
  if ! compgen -G "fuzz/corpus/$t/*" >/dev/null; then
    echo "fuzz-coverage: fuzz/corpus/$t is empty; skipped" >&2
    continue
  fi
  LLVM_PROFILE_FILE=$root/$dir/profiles/$t-%p.profraw "$dir/fuzz/fuzz_$t" "fuzz/corpus/$t" \
    >/dev/null
  objects+=(-object "$dir/fuzz/fuzz_$t")
done
[ ${#objects[@]} -gt 0 ] || { echo "fuzz-coverage: no corpus to replay" >&2; exit 1; }
"$profdata" merge -sparse "$dir"/profiles/*.profraw -o "$dir/corpus.profdata"
objects=("${objects[@]:1}")  # the first object is the positional one

echo "Coverage of the kept corpora (${targets[*]}):"
"$cov" report "${objects[@]}" -instr-profile="$dir/corpus.profdata" \
  "$root/format" "$root/render" "$root/plugin" | sed "s|$root/||"

# llvm-cov show marks each line with its count; a line with code and a count of 0 was
# never run.
for file in "$@"; do
  echo
  echo "Lines of $file no input reached:"
  "$cov" show "${objects[@]}" -instr-profile="$dir/corpus.profdata" "$root/$file" |
    awk -F'|' -v f="$file" '$2 ~ /^ *0 *$/ { sub(/^ +/, "", $1); print f ":" $1 ":" substr($0, index($0, $3)) }'
done
