#!/usr/bin/env bash
# Shows the module at work through the stand-in host.
set -euo pipefail
build=${1:-build}
"$build/hostsim_demo"
