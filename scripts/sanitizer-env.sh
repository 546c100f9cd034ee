# Sourced by the scripts that run sanitized programs (scripts/sanitize.sh, scripts/soak.sh).
# Sanitizer reports go to files rather than to standard error, so a report in a child whose exit
# status a test expected to be 1 is not missed: the caller checks for report files afterwards.

# sanitizer_env REPORTS_DIR: empties the folder and points every sanitizer's reports into it.
sanitizer_env() {
  local reports=$1 suppressions
  suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitizer-suppressions
  rm -rf "$reports"
  mkdir -p "$reports"
  local common="log_path=$reports/report:print_stacktrace=1:exitcode=66"
  export ASAN_OPTIONS="$common:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="$common:suppressions=$suppressions/lsan.supp"
  export UBSAN_OPTIONS="$common:halt_on_error=1"
  export TSAN_OPTIONS="$common:halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
}

# sanitizer_reports REPORTS_DIR: prints every report found there and fails when there is one.
sanitizer_reports() {
  local reports=$1 f
  compgen -G "$reports/report*" >/dev/null || return 0
  echo "sanitizer reports (also under $reports):" >&2
  for f in "$reports"/report*; do
    echo "=== $f" >&2
    cat "$f" >&2
  done
  return 1
}
