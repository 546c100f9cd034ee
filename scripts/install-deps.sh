#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; run as root (or via sudo).
set -euo pipefail
packages=(
  build-essential cmake pkg-config ca-certificates tzdata ccache
  libcurl4-openssl-dev libboost1.81-dev libssl-dev nlohmann-json3-dev libcli11-dev
  libtomlplusplus-dev libhowardhinnant-date-dev libfmt-dev libsecret-1-dev libsimdjson-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  dbus gnome-keyring libsecret-tools openssl
  dpkg-dev  # dpkg-shlibdeps: the Debian package's library dependencies
  g++-mingw-w64-x86-64-posix  # scripts/windows-syntax-check.sh
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
