#!/usr/bin/env bash
# Many runs of the real program against the simulator, inside a private credential store.
#
#   scripts/soak.sh N [SEED]               the fault soak: N runs, each a random command of either
#                                          broker with a random fault from the simulator's
#                                          vocabulary (or none); prints its seed, a table of the
#                                          outcomes, the longest run against its bound and every
#                                          violation with the seed and run that repeat it
#   scripts/soak.sh --first-runs N [SEED]  N first runs, each killed (SIGKILL, or SIGINT for about
#                                          one in four) 0 to 300 ms after it starts (longer where a
#                                          whole run takes longer), checking after
#                                          each that the login and the configuration file survive
#
# The runs and their checks are tests/integration/soak_test.cpp and killed_first_run_test.cpp;
# the suite runs a short loop of the second one, CI a short soak on the sanitized build.
# Environment: BUILD_DIR (default build; a sanitized one such as build-asan is checked for
# sanitizer reports), JOBS (build jobs, default nproc), SOAK_JOBS (runs at a time, default 4),
# SOAK_FAULTS=0 (every run without a fault: a quick check of the documented statuses).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=faults
if [ "${1:-}" = --first-runs ]; then
  mode=first-runs
  shift
fi
runs=${1:-}
seed=${2:-}
if ! [[ "$runs" =~ ^[0-9]+$ ]] || [ "$runs" -eq 0 ] || ! [[ "$seed" =~ ^[0-9]*$ ]]; then
  echo "usage: scripts/soak.sh [--first-runs] N [SEED]" >&2
  exit 2
fi

build=${BUILD_DIR:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "soak.sh: $build is not configured: run ./run build (or scripts/sanitize.sh asan)" >&2
  exit 1
fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target corvdesk-cli corvdesk-sim test_integration

sanitized=false
if grep -q -- '-fsanitize=' "$build/CMakeCache.txt"; then
  sanitized=true
  source "$root/scripts/sanitizer-env.sh"
  reports=$build/soak-sanitizer-reports
  sanitizer_env "$reports"
fi

if [ "$mode" = faults ]; then
  filter=Soak.MixedFaultsOverBothBrokers
  vars=(CORVDESK_SOAK_RUNS="$runs" CORVDESK_SOAK_JOBS="${SOAK_JOBS:-4}")
  [ -n "$seed" ] && vars+=(CORVDESK_SOAK_SEED="$seed")
  vars+=(CORVDESK_SOAK_FAULTS="${SOAK_FAULTS:-1}")
else
  filter=KilledFirstRun.LosesNoLoginAndTheNextRunCompletesTheMove
  vars=(CORVDESK_KILLED_RUNS="$runs")
  [ -n "$seed" ] && vars+=(CORVDESK_KILLED_RUNS_SEED="$seed")
fi

status=0
# Run inside one private keyring: the test sees it is there and runs in place.
"$root/scripts/with-keyring.sh" env CORVDESK_TEST_PRIVATE_KEYRING=1 "${vars[@]}" \
  "$build/tests/test_integration" --gtest_filter="$filter" --gtest_color=no \
  --gtest_brief=1 || status=$?
if $sanitized; then
  sanitizer_reports "$reports" || status=1
fi
exit $status
