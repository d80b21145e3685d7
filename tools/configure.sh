#!/usr/bin/env bash
# Configures BUILD_DIR from the source folder with the given cmake arguments, and again
# from a fresh cache whenever they (or CXX and the flags below) differ from the last time,
# so that a flag taken away is gone too. Unchanged arguments leave the folder alone.
# CPPFLAGS, which CMake does not read, go before CXXFLAGS. With --distribution-flags, the
# distribution's own flags come first (dpkg-buildflags, as a Debian package build gets
# them, with every hardening feature unless DEB_BUILD_MAINT_OPTIONS says otherwise):
# RELRO with BIND_NOW, the stack protector, _FORTIFY_SOURCE.
# Usage: tools/configure.sh [--distribution-flags] SOURCE_DIR BUILD_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
distribution=""
if [ "${1:-}" = --distribution-flags ]; then
  distribution=1
  shift
fi
source_dir=$1 build_dir=$2
shift 2

cxxflags="${CPPFLAGS:-} ${CXXFLAGS:-}"
ldflags=${LDFLAGS:-}
if [ -n "$distribution" ]; then
  command -v dpkg-buildflags >/dev/null ||
    { echo "configure: dpkg-buildflags not found (Debian's dpkg-dev)" >&2; exit 1; }
  export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
  cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) $cxxflags"
  ldflags="$(dpkg-buildflags --get LDFLAGS) $ldflags"
fi
read -ra words <<<"$cxxflags" && cxxflags=${words[*]}  # blanks squeezed, none at the ends
read -ra words <<<"$ldflags" && ldflags=${words[*]}

settings=$(printf '%s\n' "$@" "CXX=${CXX:-}" "CXXFLAGS=$cxxflags" "LDFLAGS=$ldflags")
stamp=$build_dir/configure-settings.txt

if [ -f "$build_dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then
  exit 0
fi
if [ -f "$build_dir/CMakeCache.txt" ]; then
  echo "configure: settings of $build_dir changed; configuring it afresh"
  rm -f "$build_dir/CMakeCache.txt" "$stamp"
fi
CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake -S "$source_dir" -B "$build_dir" -G Ninja "$@"
printf '%s\n' "$settings" >"$stamp"
