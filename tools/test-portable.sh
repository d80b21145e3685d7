#!/usr/bin/env bash
# The suites on the portable code: natively with every vector path forced off
# (build-scalar/), and cross-built for 64-bit ARM, run under qemu-user (build-arm64/).
# Usage: tools/test-portable.sh [scalar|arm64|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${JOBS:-$(nproc)}
eval "user_flags=(${CMAKE_FLAGS:-})"  # cmake arguments as `make` passes them, quotes kept

# The module, the stand-in host and the unit, abi and quoting suites; the command-line
# host, the long reliability runs and the packaging checks stay with the main build.
suites() {
  local dir=$1
  shift
  tools/configure.sh . "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_CLI=OFF \
    -DVYX_RELIABILITY=OFF -DVYX_FUZZ=OFF "$@" "${user_flags[@]}"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -E '^(packages|configure_script)$')
}

case $what in scalar | all)
  tools/install-deps.sh build
  suites build-scalar -DVYX_SCALAR_ONLY=ON ;;
esac
case $what in arm64 | all)
  tools/install-deps.sh arm64
  suites build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ;;
esac
