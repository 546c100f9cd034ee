#!/usr/bin/env bash
# Builds the project with g++'s sanitizers into a folder of its own and runs the tests there.
#
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite
#   scripts/sanitize.sh tsan   ThreadSanitizer, the tests that run threads
#
# Environment: BUILD_DIR (default build-asan / build-tsan), JOBS (build jobs, default nproc),
# TEST_JOBS (ctest jobs, default 8 as in ./run test: most tests wait on the simulator),
# TESTS (a ctest -R pattern instead of the default set), CTEST_ARGS (more ctest arguments),
# TARGETS (the programs to build; tsan builds only those its tests need, asan everything).
#
# Every process the tests start (the CLI, the simulator, test programs re-run in a private
# keyring) is a sanitized build too. Their reports go to files under the build folder rather
# than to standard error (scripts/sanitizer-env.sh): the script fails when any report file
# exists after the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
kind=${1:-}
defines=""
case "$kind" in
  asan)
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all"
    # All of it: every test program, the fuzz corpus replays and the package check.
    default_tests=""
    default_targets=""
    ;;
  tsan)
    # Asio brackets every handler call with atomic_thread_fence, which ThreadSanitizer does not
    # model (g++ refuses it under -Werror=tsan). The handlers reach the I/O thread through the
    # scheduler's mutex, which it does model, so the fences are left out of this build only.
    flags="-fsanitize=thread"
    defines="-DBOOST_ASIO_DISABLE_FENCED_BLOCK"
    # The tests whose code runs more than one thread: the DXtrade stream thread (alone and under
    # the commands, in process and in the real program), the IBKR connector's three threads (in
    # process and under the real program's waiting commands) and its TWS client's reader (every
    # in-process connect), the event channel, the diagnostic log writer and a line masked while
    # the process exits under a writing thread.
    default_tests="StreamThreadTest|DroppedReceiver|ReadFaults|CommandsOverTheStream|IbkrStream"
    default_tests+="|IbkrBrokerTest|IbkrConnect\\.|IbkrAccountChoice|TwsClientSim"
    default_tests+="|IbkrCommand\\.RunsAgainstThePaperAccount/(OrderHistory|ProbeHistory)"
    default_tests+="|LocateRequestCommand\\.Waits|OrderHistoryCommand\\.Collects|ProbeHistoryCommand"
    default_tests+="|^Channel\\.|^DiagLog\\.|^StderrTextDeathTest\\."
    # Only the programs holding those tests, and the two they start: the build is most of the
    # step's time.
    default_targets="corvdesk-cli corvdesk-sim test_dxtrade_stream_transport test_integration"
    default_targets+=" test_ibkr test_ibkr_tws test_util test_diag"
    ;;
  *)
    echo "usage: scripts/sanitize.sh asan|tsan" >&2
    exit 2 ;;
esac

build=${BUILD_DIR:-$root/build-$kind}
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# -O1 keeps the build and the instrumented run quick; line tables (-g1) keep stack traces
# readable (function, file and line) at a fraction of full debug information's compile time. The
# instrumentation makes g++ 12 see uninitialised reads that are not there (std::function inside
# std::regex); the ordinary build keeps that warning as an error.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags${defines:+ $defines} -fno-omit-frame-pointer -Wno-maybe-uninitialized" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
targets=${TARGETS-$default_targets}
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" ${targets:+--target $targets}

source "$root/scripts/sanitizer-env.sh"
reports=$build/sanitizer-reports
sanitizer_env "$reports"

tests_regex=${TESTS:-$default_tests}
ctest_args=(--test-dir "$build" -j "${TEST_JOBS:-8}" --output-on-failure --timeout 600)
[ -n "$tests_regex" ] && ctest_args+=(-R "$tests_regex")
status=0
# shellcheck disable=SC2086
ctest "${ctest_args[@]}" ${CTEST_ARGS:-} || status=$?

sanitizer_reports "$reports" || status=1
exit $status
