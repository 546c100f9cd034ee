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
  groff-base man-db zsh fish  # tests/docs: the manual page renders, each shell reads its completion
)
exec "$(dirname "$0")/apt-install.sh" install-deps "${packages[@]}"
