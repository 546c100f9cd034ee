#!/usr/bin/env bash
# Installs what `./run bench` needs beyond scripts/install-deps.sh (which has Google Benchmark):
# GNU time (peak memory of a whole run) and Node (the side-by-side JSON.parse figure). Only the
# benchmark needs these, never the tests. Idempotent; run as root (or via sudo).
set -euo pipefail
packages=(time nodejs)
exec "$(dirname "$0")/apt-install.sh" install-bench-deps "${packages[@]}"
