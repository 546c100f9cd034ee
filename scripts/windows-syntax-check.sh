#!/usr/bin/env bash
# Compiles every source meant for the Windows build (core/ and cli/, the -win32.cpp halves of the
# platform pairs included, the -unix.cpp halves left out) with the MinGW-w64 cross compiler in
# syntax-only mode, so a POSIX call outside a -unix.cpp file, or a -win32.cpp file that no longer
# compiles, fails CI on Linux. The dependencies' headers come from the Linux include path, put
# after MinGW's own so that the C and C++ libraries are Windows ones.
#
#   scripts/windows-syntax-check.sh            check every source
#   scripts/windows-syntax-check.sh FILE...    check only these
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}  # the posix thread model: std::thread, std::mutex
if ! command -v "$cxx" >/dev/null; then
  echo "windows-syntax-check: $cxx not found (package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

# Sources left out, each with the reason:
# - the Asio sources (stream_connection.cpp, the Beast WebSocket, and read_error_category.cpp,
#   its read errors by name; tcp_link.cpp, the TWS socket): Boost.System, read through the Linux include path, picks its glibc branch and
#   calls strerror_r, which Windows lacks; adding the Linux multiarch path to get past that
#   hands libstdc++ glibc's <sys/single_threaded.h> and breaks the C++ library itself. A real
#   Windows build takes Boost from a Windows package and is not affected.
excluded=(
  core/dxtrade/stream/read_error_category.cpp
  core/dxtrade/stream/stream_connection.cpp
  core/ibkr/tws/tcp_link.cpp
)

# Only curl's and OpenSSL's configuration headers are taken from the Linux multiarch path; the
# whole path would bring glibc-only headers in (see above). OpenSSL's other headers are found in
# /usr/include after the shim.
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
ln -s /usr/include/x86_64-linux-gnu/curl "$shim/curl"
ln -s /usr/include/x86_64-linux-gnu/openssl "$shim/openssl"

# The version header CMake generates, made the same way from CMakeLists.txt.
version=$(sed -n 's/^project(corvdesk VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
build_id=$(sed -n 's/^set(CORVDESK_BUILD_ID \(.*\))$/\1/p' CMakeLists.txt)
mkdir -p "$shim/cli"
sed -e "s/@PROJECT_VERSION@/$version/" -e "s/@CORVDESK_BUILD_ID@/$build_id/" \
  cli/program_version.hpp.in >"$shim/cli/program_version.hpp"

flags=(-std=c++23 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
       -I. -idirafter "$shim" -idirafter /usr/include
       -DFMT_HEADER_ONLY)  # fmt's compiled part is a Linux library; its headers do the same work

if [ $# -gt 0 ]; then
  sources=("$@")
else
  mapfile -t sources < <(find core cli -name '*.cpp' ! -name '*-unix.cpp' | sort)
fi

checked=()
for source in "${sources[@]}"; do
  skip=false
  for x in "${excluded[@]}"; do [ "$source" = "$x" ] && skip=true; done
  $skip || checked+=("$source")
done

failed=$(mktemp)
trap 'rm -rf "$shim" "$failed"' EXIT
printf '%s\n' "${checked[@]}" |
  xargs -P "${JOBS:-$(nproc)}" -I{} sh -c \
    '"$0" "$@" {} 2>&1 || echo {} >>"'"$failed"'"' "$cxx" "${flags[@]}"

if [ -s "$failed" ]; then
  echo "windows-syntax-check: failed:" >&2
  sort "$failed" >&2
  exit 1
fi
echo "windows-syntax-check: ${#checked[@]} sources pass (${#excluded[@]} left out, reasons in the script)"
