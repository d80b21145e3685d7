#!/usr/bin/env bash
# The packages as a user gets them: built with cpack, checked with lintian, unpacked into
# a scratch root, run from there, checked with readelf (hardening too: the main build takes
# the distribution's flags), and used by a host project through find_package. Also the
# plain `cmake --install` into a scratch prefix.
# Usage: packages_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR  (LIBDIR: CMAKE_INSTALL_LIBDIR;
# CMAKE and CPACK: the tools to use)
set -euo pipefail
cmake=${CMAKE:-cmake} cpack=${CPACK:-cpack}
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3 libdir=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/packages/*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected three packages, got: ${debs[*]##*/}"

# What a distribution would accept: no error and no warning, and no tag overridden.
command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps.sh package)"
if ! lintian --fail-on error,warning --no-override "${debs[@]}" >"$scratch/lintian.log" 2>&1 ||
   grep -E "^[EW]: " "$scratch/lintian.log" >/dev/null; then
  cat "$scratch/lintian.log" >&2
  fail "lintian"
fi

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
for package in fmt-corkrnl-plugin:same fmt-corkrnl-plugin-dev:same vyx-standin-host:no; do
  [ "$(dpkg-deb -f "$(deb "${package%:*}")" Multi-Arch)" = "${package#*:}" ] ||
    fail "${package%:*}: Multi-Arch is not '${package#*:}'"
done

# One documentation folder a package, named as the package; every file dated as the
# changelog's latest entry, the SOURCE_DATE_EPOCH cpack takes when none is set.
epoch=$(dpkg-parsechangelog -l "$source/cmake/debian/changelog" -STimestamp)
for f in "${debs[@]}"; do
  package=$(dpkg-deb -f "$f" Package)
  docs=$(dpkg-deb -c "$f" | awk '{print $6}' | sed -n 's|^\./usr/share/doc/\([^/]*\)/.*|\1|p' | sort -u)
  [ "$docs" = "$package" ] || fail "$package: documentation folders: $docs"
  dated=$(dpkg-deb --fsys-tarfile "$f" | tar -tv --full-time --utc | awk '{print $4 "T" $5}' | sort -u)
  [ "$dated" = "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%S)" ] || fail "$package: files dated $dated"
done

root=$scratch/root
for f in "${debs[@]}"; do dpkg -x "$f" "$root"; done

# The installed module: PKG_Init its only export, no run path, host libraries and run-time only.
module=$root/usr/$libdir/vyx/plugins/fmt_corkrnl_plugin.so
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
# The version notes: owner and types of the module's own, which readelf names no NT_ type.
notes=$(readelf -n "$module" | grep -A1 "^ *fmt_corkrnl_plugin ")
echo "$notes" | grep -A1 "Unknown note type: (0x10000001)" |
  grep -q "$(printf '%s' "$version" | od -An -tx1 | xargs) 00" || fail "no version note $version: $notes"
if echo "$notes" | grep -q "NT_"; then fail "readelf names a version note as its own: $notes"; fi
# Nothing installed runs from the build tree, nor names it or the sources: the packages
# are the same wherever they are built.
for f in $(find "$root" -type f); do
  if readelf -d "$f" 2>/dev/null | grep -E "R(UN)?PATH" | grep -qF "$build"; then
    fail "$f has a run path into the build folder"
  fi
done
if grep -rlF -e "$build" -e "$source" "$root"; then fail "build or source path in those files"; fi

# Hardened as the distribution builds: full RELRO (BIND_NOW), the stack protector, fortified
# libc calls, and vyx a PIE. What the module fortifies is what it calls: memcpy, snprintf.
vyx=$root/usr/bin/vyx
for f in "$module" "$vyx"; do
  readelf -lW "$f" | grep -q GNU_RELRO || fail "${f##*/}: no RELRO"
  readelf -d "$f" | grep -qE "\(FLAGS\).*BIND_NOW" || fail "${f##*/}: no BIND_NOW"
  imports=$(readelf -W --dyn-syms "$f" | awk '$7 == "UND" {print $8}' | sed 's/@.*//')
  grep -qx __stack_chk_fail <<<"$imports" || fail "${f##*/}: no stack protector"
  grep -qE '^__[a-z_]+_chk$' <<<"$(grep -vx __stack_chk_fail <<<"$imports")" ||
    fail "${f##*/}: no fortified call"
  echo "${f##*/}:" $(grep -E '_chk(_fail)?$' <<<"$imports" | sort)
done
readelf -d "$vyx" | grep -qE "\(FLAGS_1\).*PIE" || fail "vyx is not a PIE"

# The module as linked carries no test oracles (its symbol table, before stripping).
if nm -C "$build/fmt_corkrnl_plugin.so" | grep -E "reference::|Reference|QuoteBytes|EscapeBytes"; then
  fail "test-only code in the module"
fi

"$vyx" --version | tee "$scratch/version"
grep -qx "vyx $version" "$scratch/version" || fail "vyx version"
grep -qE "^module $root/usr/$libdir/vyx/plugins/fmt_corkrnl_plugin.so $version, \{fmt\} [0-9]+\.[0-9]+\.[0-9]+$" \
  "$scratch/version" || fail "module version"
out=$("$vyx" 'fmt("{:>6}|{:T}", 42, 44197.5)')
[ "$out" = "    42|2021-01-01 12:00:00" ] || fail "vyx call gave: $out"

# A host project outside the tree, against the unpacked packages.
"$cmake" -S "$source/tests/install/embedder" -B "$scratch/embedder" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root/usr" >"$scratch/embedder.log" 2>&1 ||
  { cat "$scratch/embedder.log" >&2; fail "embedder configure"; }
"$cmake" --build "$scratch/embedder" >>"$scratch/embedder.log" 2>&1 ||
  { cat "$scratch/embedder.log" >&2; fail "embedder build"; }
"$scratch/embedder/embedder" >"$scratch/embedder.out" || { cat "$scratch/embedder.out"; fail "embedder run"; }
cat "$scratch/embedder.out"
printf 'fmt: [    42|3.142|2021-01-01 12:00:00]\nprintln: 42 and 3.14159\nunhex: not a hexadecimal digit: G\n' |
  cmp -s - "$scratch/embedder.out" || fail "embedder output"

# From source: cmake --install into a prefix of its own.
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/vyx" --version | grep -q "^module $prefix/$libdir/vyx/plugins/fmt_corkrnl_plugin.so $version" ||
  fail "installed vyx does not find the installed module"
[ -f "$prefix/share/man/man1/vyx.1.gz" ] && [ -f "$prefix/include/vyx/host/host_services.h" ] ||
  fail "installed files"
echo "packages: ok"
