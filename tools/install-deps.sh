#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) a task needs, and only those that are missing.
# Usage: tools/install-deps.sh GROUP... [PACKAGE...]
#   module  the module and the stand-in host libraries alone (MODULE_ONLY=1); dpkg-dev
#           for the distribution's build flags
#   build   everything `make build` builds: tests and vyx too
#   package dpkg-dev, file and lintian, for cpack's Debian packages and the packages test
#   fuzz    clang and its libFuzzer (of clang's version: 14 on Debian 12, 19 on Debian 13)
#   coverage llvm-profdata and llvm-cov of the same version as clang
#   bench   RapidJSON and gnuplot
#   debian13 debootstrap, for the Debian 13 root of tools/test-debian13.sh
#   arm64   the 64-bit ARM cross compiler, qemu-user, and the arm64 libraries the cross
#           build links and runs with (Debian multiarch: the arm64 architecture is added)
# Without apt-get (or root or sudo) it names what is missing and fails; NO_DEPS=1 skips
# the check for packages installed some other way.
set -euo pipefail
[ "${NO_DEPS:-}" = 1 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The major version of the clang the fuzz builds use: the installed clang++, else the one
# the distribution's clang package depends on (clang-14 on Debian 12, clang-19 on 13).
clang_major() {
  local major=""
  depended() { apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9]\+\)$/\1/p' | head -1; }
  if command -v clang++ >/dev/null; then
    major=$(clang++ -dumpversion | cut -d. -f1)
  elif command -v apt-cache >/dev/null; then
    major=$(depended)
    # A fresh system has no package lists yet.
    if [ -z "$major" ] && command -v apt-get >/dev/null &&
       { [ -z "$sudo" ] || command -v sudo >/dev/null; }; then
      $sudo apt-get update >&2
      major=$(depended)
    fi
  else
    major=N  # not Debian: the names below are only shown
  fi
  [ -n "$major" ] || { echo "install-deps: cannot tell the version of clang to install" >&2; exit 1; }
  echo "$major"
}

packages=()
for arg in "$@"; do
  case $arg in
    module) packages+=(g++ cmake ninja-build make binutils dpkg-dev libfmt-dev libboost-dev) ;;
    build) packages+=(g++ cmake ninja-build make binutils dpkg-dev libfmt-dev libboost-dev
                      pkg-config libgtest-dev libgmock-dev libreadline-dev) ;;
    package) packages+=(dpkg-dev file lintian) ;;
    fuzz) packages+=(clang "libclang-rt-$(clang_major)-dev") ;;
    coverage) packages+=("llvm-$(clang_major)") ;;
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
