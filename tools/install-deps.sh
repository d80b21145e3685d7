#!/usr/bin/env bash
# Installs the Debian 12 packages the build, tests and tools need, only if missing.
# Optional packages come as arguments: `make bench` adds gnuplot-nox for its chart.
set -euo pipefail
packages=(g++ cmake ninja-build make pkg-config binutils libfmt-dev libboost-dev
          libgtest-dev libgmock-dev libbenchmark-dev libreadline-dev
          clang libclang-rt-14-dev rapidjson-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
  { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
