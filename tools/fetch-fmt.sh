#!/usr/bin/env bash
# Fetches Debian's {fmt} of a suite (trixie: 10.x, sid: 11.x) with `apt-get download`, from
# a sources list of its own (the system's apt state is left alone), unpacks libfmt-dev and
# its library with `dpkg-deb -x`, and prints the folder of its fmt-config.cmake, for
# -Dfmt_DIR. The packages and the unpacked tree are kept outside the clone, in
# $VYX_DEPS_CACHE (default /var/cache/vyx-deps, or ~/.cache/vyx-deps where that is not
# writable); a kept tree is used without the network. FMT_REFRESH=1 fetches anew.
# Usage: tools/fetch-fmt.sh SUITE
set -euo pipefail
suite=${1:?usage: $0 SUITE}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

cache=${VYX_DEPS_CACHE:-}
if [ -z "$cache" ]; then
  cache=/var/cache/vyx-deps
  mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || cache=${XDG_CACHE_HOME:-$HOME/.cache}/vyx-deps
fi
mkdir -p "$cache"
arch=$(dpkg --print-architecture)
tree=$cache/fmt-$suite-$arch
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
fmt_dir=$tree/usr/lib/$multiarch/cmake/fmt

# One fetch at a time: two builds may ask for the same suite at once.
exec 9>"$cache/.lock"
flock 9

if [ "${FMT_REFRESH:-}" != 1 ] && [ -f "$tree/.complete" ] && [ -f "$fmt_dir/fmt-config.cmake" ]; then
  echo "$fmt_dir"
  exit 0
fi

apt_dir=$cache/apt-$suite-$arch
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$cache/debs"
echo "deb $mirror $suite main" >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir")
# apt's download user may not write into a cache under a home folder.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)
apt-get -q "${apt_options[@]}" update >&2

# The library package's name carries its soname: libfmt10, libfmt11.
dev_version=$(apt-cache "${apt_options[@]}" show "libfmt-dev/$suite" |
  sed -n 's/^Version: //p' | head -n 1)
library=$(apt-cache "${apt_options[@]}" show "libfmt-dev=$dev_version" |
  sed -n 's/^Depends: .*\(libfmt[0-9][0-9]*\) (= .*/\1/p' | head -n 1)
[ -n "$dev_version" ] && [ -n "$library" ] ||
  { echo "fetch-fmt: no libfmt-dev in $suite at $mirror" >&2; exit 1; }

(cd "$cache/debs" && apt-get -q "${apt_options[@]}" download \
  "libfmt-dev=$dev_version" "$library=$dev_version" >&2)
rm -rf "$tree"
mkdir -p "$tree"
file_version=${dev_version//:/%3a}
for package in libfmt-dev "$library"; do
  dpkg-deb -x "$cache/debs/${package}_${file_version}_$arch.deb" "$tree"
done
[ -f "$fmt_dir/fmt-config.cmake" ] ||
  { echo "fetch-fmt: $fmt_dir/fmt-config.cmake missing from libfmt-dev $dev_version" >&2; exit 1; }
echo "$dev_version" >"$tree/.complete"
echo "$fmt_dir"
