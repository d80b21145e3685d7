#!/usr/bin/env bash
# The packages as a user gets them: built with cpack, unpacked into a scratch root, run
# from there, checked with readelf, and used by a host project through find_package.
# Also the plain `cmake --install` into a scratch prefix.
# Usage: packages_test.sh BUILD_DIR SOURCE_DIR VERSION  (CMAKE and CPACK: the tools to use)
set -euo pipefail
cmake=${CMAKE:-cmake} cpack=${CPACK:-cpack}
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/packages/*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected three packages, got: ${debs[*]##*/}"

deb() { ls "$scratch"/packages/"$1"_"$version"_*.deb; }
module_deb=$(deb fmt-corkrnl-plugin)
depends=$(dpkg-deb -f "$module_deb" Depends)
echo "module package depends: $depends"
for dependency in ${depends//,/ }; do
  case $dependency in
    libc6|libstdc++6|libgcc-s1|\(*|*\)) ;;
    *) fail "the module package depends on $dependency" ;;
  esac
done
[ "$(dpkg-deb -f "$module_deb" Suggests)" = vyx-standin-host ] || fail "module package suggests"
dpkg-deb -f "$(deb fmt-corkrnl-plugin-dev)" Depends | grep -q "fmt-corkrnl-plugin (= $version)" ||
  fail "dev package depends"

root=$scratch/root
for f in "${debs[@]}"; do dpkg -x "$f" "$root"; done

# The installed module: PKG_Init its only export, no run path, host libraries and run-time only.
module=$root/usr/lib/vyx/plugins/fmt_corkrnl_plugin.so
[ -f "$module" ] || fail "no module at $module"
exports=$(readelf -W --dyn-syms "$module" |
  awk '$5 != "LOCAL" && $7 != "UND" && $8 != "" && $1 ~ /^[0-9]+:$/ {print $8}' | sed 's/@.*//' | sort -u)
[ "$exports" = PKG_Init ] || fail "module exports: $exports"
if readelf -d "$module" | grep -E "RPATH|RUNPATH"; then fail "the module carries a run path"; fi
needed=$(readelf -d "$module" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case $lib in
    libVYXkrnl.so|libcorkrnl.so|libstdc++.so.6|libm.so.6|libgcc_s.so.1|libc.so.6) ;;
    *) fail "the module needs $lib" ;;
  esac
done
readelf -n "$module" | grep -A1 "^ *VYX" | grep -q "$(printf '%s' "$version" | od -An -tx1 | xargs)" ||
  fail "no version note $version"
# Nothing installed runs from the build tree.
for f in $(find "$root" -type f); do
  if readelf -d "$f" 2>/dev/null | grep -E "R(UN)?PATH" | grep -qF "$build"; then
    fail "$f has a run path into the build folder"
  fi
done

# The module as linked carries no test oracles (its symbol table, before stripping).
if nm -C "$build/fmt_corkrnl_plugin.so" | grep -E "reference::|Reference|QuoteBytes|EscapeBytes"; then
  fail "test-only code in the module"
fi

vyx=$root/usr/bin/vyx
"$vyx" --version | tee "$scratch/version"
grep -qx "vyx $version" "$scratch/version" || fail "vyx version"
grep -qE "^module $root/usr/lib/vyx/plugins/fmt_corkrnl_plugin.so $version, \{fmt\} [0-9]+\.[0-9]+\.[0-9]+$" \
  "$scratch/version" || fail "module version"
out=$("$vyx" 'fmt("{:>6}|{:T}", 42, 44197.5)')
[ "$out" = "    42|2021-01-01 12:00:00" ] || fail "vyx call gave: $out"

# A host project outside the tree, against the unpacked packages.
"$cmake" -S "$source/tests/install/embedder" -B "$scratch/embedder" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root/usr" >"$scratch/embedder.log" 2>&1 ||
  { cat "$scratch/embedder.log" >&2; fail "embedder configure"; }
"$cmake" --build "$scratch/embedder" >>"$scratch/embedder.log" 2>&1 ||
  { cat "$scratch/embedder.log" >&2; fail "embedder build"; }
"$scratch/embedder/embedder" || fail "embedder run"

# From source: cmake --install into a prefix of its own.
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/vyx" --version | grep -q "^module $prefix/lib/vyx/plugins/fmt_corkrnl_plugin.so $version" ||
  fail "installed vyx does not find the installed module"
[ -f "$prefix/share/man/man1/vyx.1" ] && [ -f "$prefix/include/vyx/host/host_services.h" ] ||
  fail "installed files"
echo "packages: ok"
