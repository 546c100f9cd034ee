#!/usr/bin/env bash
# Builds the project with g++'s sanitizers into a folder of its own and runs the tests there.
#
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite
#   scripts/sanitize.sh tsan   ThreadSanitizer, the tests that run threads
#
# Environment: BUILD_DIR (default build-asan / build-tsan), JOBS (build jobs, default nproc),
# TEST_JOBS (ctest jobs, default 8 as in ./run test: most tests wait on the simulator),
# TESTS (a ctest -R pattern instead of the default set), CTEST_ARGS (more ctest arguments).
#
# Every process the tests start (the CLI, the simulator, test programs re-run in a private
# keyring) is a sanitized build too. Their reports go to files under the build folder rather
# than to standard error, so a report in a child whose exit status a test expected to be 1 is
# not missed: the script fails when any report file exists after the run.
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
    ;;
  *)
    echo "usage: scripts/sanitize.sh asan|tsan" >&2
    exit 2 ;;
esac

build=${BUILD_DIR:-$root/build-$kind}
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# -O1 keeps the build and the instrumented run quick while stack traces stay readable. The
# instrumentation makes g++ 12 see uninitialised reads that are not there (std::function inside
# std::regex); the ordinary build keeps that warning as an error.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags${defines:+ $defines} -fno-omit-frame-pointer -Wno-maybe-uninitialized" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$jobs"

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
suppressions=$root/scripts/sanitizer-suppressions
common="log_path=$reports/report:print_stacktrace=1:exitcode=66"
export ASAN_OPTIONS="$common:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="$common:suppressions=$suppressions/lsan.supp"
export UBSAN_OPTIONS="$common:halt_on_error=1"
export TSAN_OPTIONS="$common:halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

tests_regex=${TESTS:-$default_tests}
ctest_args=(--test-dir "$build" -j "${TEST_JOBS:-8}" --output-on-failure --timeout 600)
[ -n "$tests_regex" ] && ctest_args+=(-R "$tests_regex")
status=0
# shellcheck disable=SC2086
ctest "${ctest_args[@]}" ${CTEST_ARGS:-} || status=$?

if compgen -G "$reports/report*" >/dev/null; then
  echo "sanitize.sh: sanitizer reports (also under $reports):" >&2
  for f in "$reports"/report*; do
    echo "=== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit $status
