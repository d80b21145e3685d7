#!/usr/bin/env bash
# Configures BUILD_DIR from the source folder with the given cmake arguments, and again
# from a fresh cache whenever they (or CXX, CXXFLAGS, LDFLAGS) differ from the last time,
# so that a flag taken away is gone too. Unchanged arguments leave the folder alone.
# Usage: tools/configure.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
source_dir=$1 build_dir=$2
shift 2
settings=$(printf '%s\n' "$@" "CXX=${CXX:-}" "CXXFLAGS=${CXXFLAGS:-}" "LDFLAGS=${LDFLAGS:-}")
stamp=$build_dir/configure-settings.txt

if [ -f "$build_dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then
  exit 0
fi
if [ -f "$build_dir/CMakeCache.txt" ]; then
  echo "configure: settings of $build_dir changed; configuring it afresh"
  rm -f "$build_dir/CMakeCache.txt" "$stamp"
fi
cmake -S "$source_dir" -B "$build_dir" -G Ninja "$@"
printf '%s\n' "$settings" >"$stamp"
