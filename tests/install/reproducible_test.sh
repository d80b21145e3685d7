#!/usr/bin/env bash
# Two clones of the committed tree, at two paths of different lengths, build byte-identical
# packages with `make package`: no build path and no date of the build reaches them.
# The clones build no tests (VYX_TESTS=OFF, VYX_FUZZ=OFF): the packaged targets are the same.
# Usage: reproducible_test.sh SOURCE_DIR  (JOBS: parallel jobs of each build)
set -euo pipefail
source=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
commit=$(git -C "$source" rev-parse HEAD)

for clone in a longer-path/b; do
  git clone -q "$source" "$scratch/$clone"
  git -C "$scratch/$clone" checkout -q --detach "$commit"
  # The date comes from the changelog, as it does where nothing sets it.
  env -u SOURCE_DATE_EPOCH make -C "$scratch/$clone" package BUILD=build JOBS="${JOBS:-$(nproc)}" \
    CMAKE_FLAGS="-DVYX_TESTS=OFF -DVYX_FUZZ=OFF" >"$scratch/${clone##*/}.log" 2>&1 ||
    { tail -n 30 "$scratch/${clone##*/}.log" >&2; fail "make package in $clone"; }
done

debs=("$scratch"/a/build/packages/*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected three packages, got: ${debs[*]##*/}"
for deb in "${debs[@]}"; do
  cmp "$deb" "$scratch/longer-path/b/build/packages/${deb##*/}" || fail "${deb##*/} differs"
  echo "${deb##*/}: identical, $(sha256sum <"$deb" | cut -c1-16)"
done
echo "reproducible: ok"
