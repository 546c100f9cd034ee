#!/usr/bin/env bash
# Installs what `./run bench` needs beyond scripts/install-deps.sh (which has Google Benchmark):
# GNU time (peak memory of a whole run) and Node (the side-by-side JSON.parse figure). Only the
# benchmark needs these, never the tests. Idempotent; run as root (or via sudo).
set -euo pipefail
packages=(time nodejs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-bench-deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
