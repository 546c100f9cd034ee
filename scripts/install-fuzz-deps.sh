#!/usr/bin/env bash
# Installs the compiler the fuzz targets need: clang 16 with its libFuzzer and sanitizer runtimes
# (g++ has no libFuzzer). Idempotent; run as root (or via sudo).
set -euo pipefail
packages=(clang-16 libclang-rt-16-dev)
exec "$(dirname "$0")/apt-install.sh" install-fuzz-deps "${packages[@]}"
