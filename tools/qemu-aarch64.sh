#!/bin/sh
# Runs a program of the 64-bit ARM build under qemu-user. The arm64 C library comes from
# Debian's multiarch packages, and so do the code-page modules iconv loads for the
# locale's side of vyx's conversions.
GCONV_PATH=/usr/lib/aarch64-linux-gnu/gconv exec qemu-aarch64 "$@"
