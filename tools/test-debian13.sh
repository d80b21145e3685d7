#!/usr/bin/env bash
# A fresh minimal Debian 13 system, as a new user has it: a debootstrap minbase root, the
# README's first step (make; the stage runs as root), then this checkout's HEAD built and
# tested there by `make demo` and `make test-plain test-asan`, which install the rest.
# The bootstrapped root, apt's downloaded packages and the compiler cache (ccache) are kept
# $VYX_DEBIAN13_CACHE (default /var/cache/vyx-debian13); each run works on an overlay of
# the kept root, so it starts from the same fresh system. The root is made anew when the
# recipe below changes or after VYX_DEBIAN13_DAYS days (default 30), to follow the point
# releases. Needs root (or sudo), debootstrap, and the network when nothing is kept.
# Usage: tools/test-debian13.sh [MAKE_TARGET...]   (default: demo, then test-plain test-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
suite=trixie
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${VYX_DEBIAN13_CACHE:-/var/cache/vyx-debian13}
max_days=${VYX_DEBIAN13_DAYS:-30}
recipe="debootstrap --variant=minbase $suite $mirror; v1"

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "test-debian13: needs root or sudo" >&2; exit 1; }
  exec sudo JOBS="$jobs" DEBIAN_MIRROR="$mirror" VYX_DEBIAN13_CACHE="$cache" \
    VYX_DEBIAN13_DAYS="$max_days" "$0" "$@"
fi
# Mounts in a namespace of their own vanish with it, however the run ends.
if [ -z "${VYX_DEBIAN13_UNSHARED:-}" ]; then
  VYX_DEBIAN13_UNSHARED=1 exec unshare --mount --propagation private "$0" "$@"
fi

say() { echo "== debian13 [${SECONDS}s]: $*"; }
mkdir -p "$cache/archives/partial" "$cache/bootstrap-debs" "$cache/ccache"
exec 9>"$cache/.lock"
flock 9  # one run at a time on the kept root

kept=$cache/root
if [ ! -f "$kept/.vyx-recipe" ] || [ "$(cat "$kept/.vyx-recipe")" != "$recipe" ] ||
   [ -n "$(find "$kept/.vyx-recipe" -mtime +"$max_days")" ]; then
  say "bootstrapping $suite into $kept"
  rm -rf "$kept" "$kept.new"
  debootstrap --variant=minbase --cache-dir="$cache/bootstrap-debs" "$suite" "$kept.new" "$mirror"
  echo "$recipe" >"$kept.new/.vyx-recipe"
  mv "$kept.new" "$kept"
fi

# The run's changes go to an upper layer over the kept root.
run=$cache/run
root=$run/root
rm -rf "$run"
mkdir -p "$run/upper" "$run/work" "$root"
if ! mount -t overlay overlay -o "lowerdir=$kept,upperdir=$run/upper,workdir=$run/work" "$root" \
     2>/dev/null; then
  say "no overlay here; copying the kept root"
  cp -a "$kept/." "$root"
fi
cleanup() {
  for m in dev/shm dev/pts dev proc var/cache/apt/archives var/cache/ccache; do
    mountpoint -q "$root/$m" && umount -l "$root/$m"
  done
  mountpoint -q "$root" && umount -l "$root"
  return 0
}
trap cleanup EXIT
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
# Packages apt fetched in earlier runs are not fetched again.
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
# The compiler's results too (ccache): a run compiles only what changed since the last.
mkdir -p "$root/var/cache/ccache"
mount --bind "$cache/ccache" "$root/var/cache/ccache"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# HEAD as a clone would have it; work not yet committed is not part of the run.
src=/root/fmt_corkrnl_plugin
mkdir -p "$root$src"
git -c safe.directory="$PWD" archive --format=tar HEAD | tar -x -C "$root$src"
say "$(git -c safe.directory="$PWD" rev-parse --short HEAD) in $root$src"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive CCACHE_DIR=/var/cache/ccache \
    CCACHE_MAXSIZE="${VYX_DEBIAN13_CCACHE_SIZE:-5G}" \
    CMAKE_FLAGS=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}
# The README's first step on a minimal system (make), and ccache, which is the stage's
# own; the rest is the project's set-up.
in_root sh -c 'chown _apt /var/cache/apt/archives/partial
  apt-get install -y --no-install-recommends make ccache ||
    { apt-get update && apt-get install -y --no-install-recommends make ccache; }'

status=0  # every suite runs whatever the one before gave
if [ $# -gt 0 ]; then
  in_root make -C "$src" "$@" JOBS="$jobs" || status=1
else
  for targets in demo "test-plain test-asan"; do
    say "make $targets"
    # shellcheck disable=SC2086  # the targets are words
    in_root make -C "$src" -k $targets JOBS="$jobs" || status=1
  done
fi
# A failed run's tree stays for a look until the next run; a good one takes no room.
if [ $status -eq 0 ]; then
  cleanup
  rm -rf "$run"
fi
say "done, status $status"
exit $status
