#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, and only those that are missing.
# Usage: tools/install-deps.sh GROUP... [PACKAGE...]
#   module  the module and the stand-in host libraries alone (MODULE_ONLY=1)
#   build   everything `make build` builds: tests and vyx too
#   package dpkg-dev, file and lintian, for cpack's Debian packages and the packages test
#   fuzz    clang and its libFuzzer
#   coverage llvm-profdata and llvm-cov of the same version as clang
#   bench   RapidJSON and gnuplot
#   debian13 debootstrap, for the Debian 13 root of tools/test-debian13.sh
#   arm64   the 64-bit ARM cross compiler, qemu-user, and the arm64 libraries the cross
#           build links and runs with (Debian multiarch: the arm64 architecture is added)
# Without apt-get (or root or sudo) it names what is missing and fails; NO_DEPS=1 skips
# the check for packages installed some other way.
set -euo pipefail
[ "${NO_DEPS:-}" = 1 ] && exit 0

packages=()
for arg in "$@"; do
  case $arg in
    module) packages+=(g++ cmake ninja-build make binutils libfmt-dev libboost-dev) ;;
    build) packages+=(g++ cmake ninja-build make binutils libfmt-dev libboost-dev
                      pkg-config libgtest-dev libgmock-dev libreadline-dev) ;;
    package) packages+=(dpkg-dev file lintian) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    coverage) packages+=(llvm-14) ;;
    bench) packages+=(rapidjson-dev gnuplot-nox) ;;
    debian13) packages+=(debootstrap) ;;
    arm64) packages+=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64
                      libgtest-dev:arm64 libfmt-dev:arm64 libboost-dev:arm64) ;;
    *) packages+=("$arg") ;;
  esac
done

if ! command -v dpkg-query >/dev/null; then
  echo "install-deps: not a Debian system; these Debian packages, or their like, are needed:" >&2
  echo "  ${packages[*]}" >&2
  echo "  (NO_DEPS=1 skips this check)" >&2
  exit 1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! command -v apt-get >/dev/null || { [ -n "$sudo" ] && ! command -v sudo >/dev/null; }; then
  echo "install-deps: missing Debian packages: ${missing[*]}" >&2
  echo "  install them as root: apt-get install ${missing[*]}" >&2
  echo "  (NO_DEPS=1 skips this check)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' &&
   ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update
fi
$sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
  { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
