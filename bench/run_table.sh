#!/usr/bin/env bash
# Builds the Release benchmarks in build-bench/ and the two programs as `./run build` builds them,
# and prints one table of every figure, measured in this one run:   bench/run_table.sh   (or
# ./run bench)
#
# Each piece prints only rows "| what | measured | budget | met |" on standard output; this
# script prints the header and joins them, then the phase table of the end-to-end runs and the
# round-trip table (bench/round_trips.sh). Build
# output and progress go to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
jobs=${JOBS:-$(nproc)}
runs=${E2E_RUNS:-5}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# g++ 12 reports a false -Wrestrict at -O3 in some string concatenations (see bench/README.md).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVDESK_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-Wno-error=restrict >&2
targets=(corvdesk-cli corvdesk-sim bench_payload_preview bench_tws_decode)
# The stream pipeline benchmark is built and run when the tree has it.
if [ -f "$root/bench/stream_pipeline.cpp" ]; then targets+=(bench_stream_pipeline); fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >&2

# The end-to-end runs time the program as users build it (`./run build`: RelWithDebInfo in
# build/), not the -O3 build of the micro-benchmarks; only its two programs are built here.
e2e_build=${E2E_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$e2e_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$e2e_build" -j "$jobs" --target corvdesk-cli corvdesk-sim >&2

phases=$(mktemp)
trap 'rm -f "$phases"' EXIT
echo "| what | measured | budget | met |"
echo "|---|---|---|---|"
if [ -x "$build/bench_stream_pipeline" ]; then "$build/bench_stream_pipeline"; fi
"$build/bench_payload_preview" --table
"$build/bench_tws_decode" --table
E2E_PHASES=$phases "$root/bench/e2e_status.sh" "$e2e_build" "$runs"
echo
echo "Where the time of one \`status\` run goes:"
echo
cat "$phases"
echo
echo "What a network costs (over https, behind a delaying proxy on loopback):"
echo
"$root/bench/round_trips.sh" "$e2e_build" "${ROUND_TRIP_RUNS:-3}"
